#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// ---- Version-1 input
// -----------------------------------------------------------------------------

Tag Mesh(std::int32_t nameIndex, std::uint32_t vertexCount, std::vector<Tag> children) {
  return MakeTag(5, Fields().I32(nameIndex).U32(vertexCount).U32(0).U32(0).U32(0),
                 std::move(children));
}
Tag AssignSubObj(std::int32_t object, std::int32_t mesh, std::vector<Tag> children = {}) {
  return MakeTag(6, Fields().I32(object).I32(mesh), std::move(children));
}
Tag SubObjVtx(std::vector<std::int32_t> values) {
  Fields payload;
  payload.U32(0).U32(static_cast<std::uint32_t>(values.size())).Zeros(12);
  for (const std::int32_t value : values) {
    payload.I32(value);
  }
  return MakeTag(7, payload);
}
Tag Pattern(std::vector<Tag> children) {
  return MakeTag(31, Fields().I32(3), std::move(children));
}
Tag Stacks(std::vector<Tag> children) {
  return MakeTag(9, {}, std::move(children));
}
Tag Rcn(std::int32_t first, std::vector<Tag> children = {}) {
  return MakeTag(19, Fields().I32(first).I32(first + 1).I32(first + 2).I32(first + 3),
                 std::move(children));
}
Tag Capsule(std::int32_t nameIndex, std::int32_t nodeIndex) {
  return MakeTag(4, Fields()
                        .I32(nameIndex)
                        .I32(nodeIndex)
                        .F32(1)
                        .F32(2)
                        .F32(3)
                        .F32(4)
                        .F32(5)
                        .F32(6)
                        .F32(7)
                        .F32(8)
                        .F32(0.5f)
                        .U32(77));
}
// A collision vertex group whose fixed part is `headerSize` bytes, with `entries` entries
// {i, i + 1, 1.0, 2.0} and the index 9.
Tag ColVtx(std::uint32_t headerSize, std::uint32_t entries) {
  Fields payload;
  payload.U32(headerSize).Zeros(32).U32(1).U32(entries).U32(1).U32(2).Zeros(headerSize - 64);
  for (std::uint32_t i = 0; i < entries; ++i) {
    payload.U32(i).U32(i + 1).F32(1.0f).F32(2.0f);
  }
  payload.I32(9);
  return MakeTag(18, payload).Size(headerSize);
}

Bytes Input() {
  return BuildFile(Root({
      NodeTbl({"hip", "spine", "head"}),
      StrTbl({"capeA", "bodyA", "capeB", "bodyB", "ids"}),
      MakeTag(1, {}, {MakeTag(2, {}, {Capsule(0, 1), Capsule(4, 9)})}),
      Mesh(0, 6,
           {
               AssignSubObj(1, 0),
               MakeTag(8, Fields()
                              .U32(0)
                              .U32(0)
                              .U32(6)
                              .Zeros(8)
                              .U32(0)
                              .I32(10)
                              .U32(0)
                              .I32(11)
                              .U32(0)
                              .I32(12)
                              .U32(0)
                              .I32(13)
                              .U32(0)
                              .I32(14)
                              .U32(0)
                              .I32(15)),
               MakeTag(22, Fields()
                               .U32(3)
                               .Zeros(16)
                               .U16(1)
                               .U16(2)
                               .I32(3)
                               .U16(4)
                               .U16(5)
                               .I32(6)
                               .U16(7)
                               .U16(8)
                               .I32(9)),
               MakeTag(26, Fields().U32(2).I32(1).I32(2)),
               SubObjVtx({5, 6}),
               Pattern({Stacks({ColVtx(80, 1),
                                Rcn(1, {MakeTag(20, Fields()
                                                        .U32(0)
                                                        .U32(2)
                                                        .U32(1)
                                                        .Zeros(8)
                                                        .U8(2)
                                                        .U8(1)
                                                        .Zeros(2)
                                                        .I32(0)
                                                        .I32(3)
                                                        .I32(5)
                                                        .U8(1)
                                                        .Zeros(3)
                                                        .U32(1)
                                                        .F32(0.5f))})})}),
               // A later pattern: its entries become Copy_Node tags, but what they hold stays
               // in the mesh record.
               Pattern({Stacks({AssignSubObj(1, 0, {SubObjVtx({7})}), ColVtx(64, 0), Rcn(11)})}),
           }),
      Mesh(2, 3,
           {
               AssignSubObj(3, 2),
               MakeTag(
                   17,
                   Fields().Text("capeA").Zeros(122).U32(2).U32(0).U32(2).Zeros(8).I32(2).I32(0)),
               Pattern({Stacks({ColVtx(112, 2)})}),
           }),
      MakeTag(32, Fields().U32(1).Zeros(12), {StringTag("ids")}),
      MakeTag(36, Fields().Zeros(20)),
  }));
}

// ---- Expected version-2 output -----------------------------------------------------------------

Fields Params() {
  Fields params;
  params.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(0.5f).U32(77);
  return params;
}

V2 WrittenColVtx(std::uint32_t headerSize, std::uint32_t entries) {
  Fields lists;
  for (std::uint32_t i = 0; i < entries; ++i) {
    lists.U32(i).U32(i + 1).F32(1.0f).F32(2.0f);
  }
  lists.I32(9);
  return V2ColVtx(headerSize, headerSize, {1, entries, 1, 2}, lists);
}

V2 Expected() {
  const V2 copyOf6{59, 32, Fields().U32(0).I32(6).Zeros(12), {}};
  const V2 copyOf19{59, 32, Fields().U32(0).I32(19).Zeros(12), {}};
  Fields rcnValues;
  rcnValues.U32(1);
  for (const std::int32_t value : {1, 2, 3, 4, 11, 12, 13, 14}) {
    rcnValues.I32(value);
  }
  const V2 meshA{
      5,
      48,
      Fields().U32(1).I32(0).U32(6).U32(0).U32(0).U32(0).Zeros(12),
      {{62,
        32,
        Fields().U32(7).U32(0).U32(0).Zeros(8),
        {
            {6, 32, Fields().U32(0).I32(1).I32(0).Zeros(8), {}},
            {8,
             32,
             Fields()
                 .U32(1)
                 .I32(0)
                 .U32(6)
                 .Zeros(8)
                 .U32(0)
                 .I32(10)
                 .U32(0)
                 .I32(11)
                 .U32(0)
                 .I32(12)
                 .U32(0)
                 .I32(13)
                 .U32(0)
                 .I32(14)
                 .U32(0)
                 .I32(15),
             {}},
            {22,
             32,
             Fields()
                 .U32(3)
                 .U32(0)
                 .Zeros(12)
                 .U16(1)
                 .U16(2)
                 .I32(3)
                 .U16(4)
                 .U16(5)
                 .I32(6)
                 .U16(7)
                 .U16(8)
                 .I32(9)
                 .Zeros(8),
             {}},
            {26, 16, Fields().U32(2).I32(1).I32(2).Zeros(8), {}},
            // The values of the replaced entry in the later pattern are carried here too.
            {7, 32, Fields().U32(0).U32(3).Zeros(12).I32(5).I32(6).I32(7).Zeros(4), {}},
            {31,
             32,
             Fields().U32(1).I32(-1).Zeros(12),
             {{9,
               16,
               Fields().U32(2),
               {WrittenColVtx(80, 1),
                {19,
                 48,
                 rcnValues,
                 {{20,
                   32,
                   Fields()
                       .U32(0)
                       .U32(2)
                       .U32(1)
                       .U32(16)
                       .U32(12)
                       .U8(2)
                       .U8(1)
                       .Zeros(2)
                       .I32(0)
                       .I32(3)
                       .I32(5)
                       .U8(1)
                       .Zeros(3)
                       .U32(1)
                       .F32(0.5f)
                       .Zeros(4),
                   {}}}}}}}},
            {31,
             32,
             Fields().U32(1).I32(-1).Zeros(12),
             {{9, 16, Fields().U32(3), {copyOf6, WrittenColVtx(64, 0), copyOf19}}}},
        }}}};
  const V2 meshB{
      5,
      48,
      Fields().U32(1).I32(2).U32(3).U32(0).U32(0).U32(0).Zeros(12),
      {{62,
        32,
        Fields().U32(3).U32(0).U32(0).Zeros(8),
        {
            {6, 32, Fields().U32(0).I32(3).I32(2).Zeros(8), {}},
            {17, 32, Fields().I32(0).U32(2).U32(0).U32(2).Zeros(4).I32(2).I32(0).Zeros(8), {}},
            {31,
             32,
             Fields().U32(1).I32(-1).Zeros(12),
             {{9, 16, Fields().U32(1), {WrittenColVtx(112, 2)}}}},
        }}}};
  return {0,
          32,
          Fields().U32(7).U32(0x00010000).Zeros(12),
          {
              {25,
               32,
               Fields().U32(3).U32(3).Zeros(12),
               {V2String("hip"), V2String("spine"), V2String("head")}},
              {23,
               32,
               Fields().U32(5).U32(5).Zeros(12),
               {V2String("capeA"), V2String("bodyA"), V2String("capeB"), V2String("bodyB"),
                V2String("ids")}},
              {1,
               64,
               Fields().U32(1).I32(-1).Zeros(44),
               {{2,
                 32,
                 Fields().U32(2).U32(0).U32(4).Zeros(8),
                 {{4, 112, Fields().I32(0).I32(1).Raw(Params()).Zeros(52), {}},
                  // Node 9 of three is clamped to the last one.
                  {4, 112, Fields().I32(4).I32(2).Raw(Params()).Zeros(52), {}}}}}},
              meshA,
              meshB,
              {32, 32, Fields().U32(1).U32(1).Zeros(12), {V2String("ids")}},
              {36, 32, Fields().U32(0).U32(0).U32(1).U32(1).Zeros(20), {}},
          }};
}

TEST(VertexCollisionRcnTest, LinkedMeshesWithPatternsShapesAndGroupsConvertWhole) {
  const Converted result = Convert(Input());
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\t{QVR Log} Total Strings: 5\n"
                            "Invalid capsule join. Could not get node table index.\n"),
            std::string::npos);

  ExpectSameTree(WalkV2(result.output), Expected());
  EXPECT_EQ(result.output, BuildV2(Expected()));
}

}  // namespace
}  // namespace qvrtest
