#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;
constexpr std::uint32_t kOne = 0x3F800000;

TEST(MeshConstraintSkinTest, WholeFileConverts) {
  const Tag mesh = MakeTag(
      5, Fields().I32(1).U32(2).U32(9).U32(0).U32(7),
      {
          MakeTag(12, Fields().U32(1).F32(1).F32(2).F32Bits(kNaNBits).F32(4).Zeros(16).U32(1).F32(
                          0.5f)),
          MakeTag(13, Fields()
                          .U32(1)
                          .I32(3)
                          .U32(0xFFFFFFFF)
                          .Zeros(8)
                          .U16(0)
                          .U16(1)
                          .F32(1)
                          .F32(2)
                          .F32Bits(kNegativeZero)),
          MakeTag(14, Fields().U32(0).I32(4).Zeros(12)),
          MakeTag(16, Fields().U32(1).U32(1).F32(3)),
          MakeTag(33, Fields().U32(1).U32(0).U32(1).F32(5).F32(6)),
          MakeTag(
              56,
              Fields().U32(1).I32(5).Zeros(12).U16(1).U16(0).U32(77).F32(1).F32(2).F32(3).F32(4)),
          // References knee, hip; vertex 0 reads one slot, vertex 1 two.
          MakeTag(21, Fields()
                          .U32(2)
                          .U32(2)
                          .U32(2)
                          .Zeros(8)
                          .U32(1)
                          .U32(2)
                          .U32(3)
                          .U32(4)
                          .U32(5)
                          .U32(6)
                          .U32(7)
                          .U32(8)
                          .U32(9)
                          .U32(10)
                          .U32(11)
                          .U32(12)
                          .U32(13)
                          .U32(14)
                          .U32(15)
                          .U32(16)
                          .I32(1)
                          .I32(0)
                          .U16(1)
                          .U16(0)
                          .F32(0.5f)
                          .U16(5)
                          .U16(5)
                          .F32(9)
                          .U16(2)
                          .U16(1)
                          .F32(0.25f)
                          .U16(2)
                          .U16(0)
                          .F32(0.75f)),
          MakeTag(10, Fields().U32(1).U32(1)),
          MakeTag(11, Fields().U32(2).U32(4).U32(5)),
      });
  const Tag line = MakeTag(
      27, Fields().I32(0).U32(2).U32(3),
      {MakeTag(28, Fields().U32(1).U32(0).I32(0).U32(1)),
       MakeTag(29, Fields().U32(2).F32(1).F32(2).F32(3).I32(1).F32(4).F32(5).F32(6).I32(0))});
  // Outside every mesh: decoded into nothing and written as bare headers.
  const Tag strayAssign = MakeTag(29, Fields().U32(1).F32(1).F32(2).F32(3).I32(9));
  const Tag straySkin = MakeTag(21, Fields().U32(9).U32(9).U32(9).Zeros(8));
  const Converted result = Convert(BuildFile(Root(
      {NodeTbl({"hip", "knee"}), StrTbl({"rope", "cape"}), mesh, line, strayAssign, straySkin})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_NE(result.out.find("\t{QVR Log} Total Nodes: 2\n"), std::string::npos);
  EXPECT_EQ(result.err, "");

  const V2 meshOut{
      5,
      48,
      Fields().U32(1).I32(0).U32(2).U32(9).U32(0).U32(1).Zeros(12),  // mesh name: string 0
      {V2{62,
          32,
          Fields().U32(9).U32(0).U32(2).Zeros(8),
          {
              V2{12, 48,
                 Fields()
                     .U32(1)
                     .F32(1)
                     .F32(2)
                     .F32Bits(kNaNBits)
                     .F32(4)
                     .U32(0)
                     .Zeros(12)
                     .U32(1)
                     .F32(0.5f)
                     .Zeros(8)},
              V2{13, 32,
                 Fields().U32(1).I32(3).Zeros(12).U16(0).U16(1).F32(1).F32(2).F32Bits(
                     kNegativeZero)},
              V2{14, 32, Fields().U32(0).I32(4).Zeros(12)},
              V2{16, 16, Fields().U32(1).U32(1).F32(3).Zeros(8)},
              V2{33, 16, Fields().U32(1).U32(0).U32(1).F32(5).F32(6)},
              V2{56, 32,
                 Fields()
                     .U32(1)
                     .I32(5)
                     .U32(kOne)
                     .Zeros(8)
                     .U16(1)
                     .U16(0)
                     .U32(77)
                     .F32(1)
                     .F32(2)
                     .F32(3)
                     .F32(4)
                     .Zeros(8)},
              V2{21, 32,
                 Fields()
                     .U32(2)
                     .U32(2)
                     .U32(2)
                     .U32(1)
                     .Zeros(4)
                     .U32(1)
                     .U32(2)
                     .U32(3)
                     .U32(4)
                     .U32(5)
                     .U32(6)
                     .U32(7)
                     .U32(8)
                     .U32(9)
                     .U32(10)
                     .U32(11)
                     .U32(12)
                     .U32(13)
                     .U32(14)
                     .U32(15)
                     .U32(16)
                     .I32(1)
                     .I32(0)  // knee, hip
                     .U16(1)
                     .U16(0)
                     .F32(0.5f)
                     .Zeros(8)
                     .U16(2)
                     .U16(1)
                     .F32(0.25f)
                     .U16(2)
                     .U16(0)
                     .F32(0.75f)
                     .Zeros(8)},
              V2{10, 16, Fields().U32(1).I32(1).Zeros(12)},
              V2{11, 16, Fields().U32(2).U32(4).U32(5).Zeros(8)},
          }}}};
  const V2 lineOut{
      27,
      32,
      Fields().U32(1).I32(0).U32(2).U32(3).Zeros(4),
      {V2{62,
          32,
          Fields().U32(2).U32(0).U32(0).Zeros(8),
          {
              V2{28, 16, Fields().U32(1).U32(0).I32(0).I32(1).Zeros(4)},
              V2{29, 16, Fields().U32(2).F32(1).F32(2).F32(3).I32(1).F32(4).F32(5).F32(6).I32(0)},
          }}}};
  const V2 root{0,
                32,
                Fields().U32(6).U32(0x00010000).Zeros(12),
                {V2{25, 32, Fields().U32(2).U32(2).Zeros(12), {V2String("hip"), V2String("knee")}},
                 V2{23, 32, Fields().U32(2).U32(2).Zeros(12), {V2String("rope"), V2String("cape")}},
                 meshOut, lineOut, V2{29, 16, {}, {}}, V2{21, 16, {}, {}}}};
  ExpectSameTree(WalkV2(result.output), root);
  EXPECT_EQ(result.output, BuildV2(root));
}

}  // namespace
}  // namespace qvrtest
