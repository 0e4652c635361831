/*
 * Converts one version-1 file that holds a mesh with nine kinds of children, a line, and two tags
 * that stand outside both, and compares the result with a version-2 tree spelled out field by
 * field. The fixtures go through BuildFile and Convert; the expected V2 values nest children in
 * their parents. Expected fields start after the 12-byte tag header, while the size given with
 * each tag includes it. Changing an input value means changing its expected row, and often a count
 * or padding too.
 */
#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/fixtures.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// The Force tag is expected to hold this same pattern, so a conversion that kept a NaN but lost
// its payload bits 0xABC would fail.
constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;
constexpr std::uint32_t kOne = 0x3F800000;

TEST(MeshConstraintSkinTest, WholeFileConverts) {
  // Some of these values must not come out as they went in. flag1 is 7 but is expected as 1, and
  // the 0xFFFFFFFF among the first link's unread bytes is expected as zero. Vertex 0's second slot
  // names node 5 where only two references exist; the vertex's count of 1 means that slot is
  // passed over instead of failing the file.
  const Tag mesh = SimMesh(
      {.nameIndex = 1, .vertexCount = 2, .auxValue = 9, .flag1 = 7},
      {
          Force({.values = {FloatBits(1), FloatBits(2), kNaNBits, FloatBits(4)},
                 .entries = {{1, FloatBits(0.5f)}}}),
          CtLink(kTagCtStdLink, {.headerParam = 3,
                                 .entries = {{0, 1, FloatBits(1), FloatBits(2), kNegativeZero}},
                                 .unread = Fields().U32(0xFFFFFFFF).Zeros(8)}),
          CtLink(kTagCtBendLink, {.headerParam = 4}),
          CtFixation({{1, FloatBits(3)}}),
          CtStretchLink({{0, 1, FloatBits(5), FloatBits(6)}}),
          BendingStiffness({.headerParam = 5, .entries = {{1, 0, 77, FloatVec(1, 2, 3, 4)}}}),
          // References knee, hip; vertex 0 reads one slot, vertex 1 two.
          Skin({.nodeReferences = {1, 0},
                .vectorsA = {{1, 2, 3, 4}, {5, 6, 7, 8}},
                .vectorsB = {{9, 10, 11, 12}, {13, 14, 15, 16}},
                .slotsPerVertex = 2,
                .slots = {{{1, 0, 0.5f}, {5, 5, 9}}, {{2, 1, 0.25f}, {2, 0, 0.75f}}}}),
          SkinCalc({1}),
          SkinPaste({4, 5}),
      });
  // The definition stands before the assignment it refers to, so its nodes 0 to 1 (knee, then hip)
  // have to be found ahead of their own turn.
  const Tag line = SimLine(
      {.nameIndex = 0, .vertexCount = 2, .auxValue = 3},
      {LineDef({{0, 0, 1}}), AssignNodeNarrow({{FloatBits(1), FloatBits(2), FloatBits(3), 1},
                                               {FloatBits(4), FloatBits(5), FloatBits(6), 0}})});
  // Outside every mesh: decoded into nothing and written as bare headers.
  const Tag strayAssign = AssignNodeNarrow({{FloatBits(1), FloatBits(2), FloatBits(3), 9}});
  // Three words of 9 have only 8 zero bytes behind them, and node 9 above is past the table of
  // two, which inside a line would end the file. Here neither may cause a failure.
  const Tag straySkin = MakeTag(kTagSkin, Fields().U32(9).U32(9).U32(9).Zeros(8));
  const Converted result = Convert(BuildFile(Root(
      {NodeTbl({"hip", "knee"}), StrTbl({"rope", "cape"}), mesh, line, strayAssign, straySkin})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_NE(result.out.find("\t{QVR Log} Total Nodes: 2\n"), std::string::npos);
  EXPECT_EQ(result.err, "");

  // The mesh's one child is a collection that holds the nine tags in input order. Padding brings
  // each tag to a multiple of 16 bytes: a CtFixation entry takes 8 bytes after its 16-byte header
  // and gets 8 more, while a CtStretchLink entry fills 16 and gets none. The Skin tag has 32 for
  // the header, 64 for vectors, 8 for nodes and 32 for slots, so 136 is padded to 144.
  const V2 meshOut{
      kTagSimMesh,
      48,
      NamedFields()
          .U32("child count", 1)
          .I32("mesh name index: string 0", 0)
          .U32("vertex count", 2)
          .U32("auxiliary word", 9)
          .U32("flag at +28", 0)
          .U32("flag at +32: set", 1)
          .Zeros("padding", 12),
      {V2{kTagCollection,
          32,
          NamedFields()
              .U32("child count", 9)
              .U32("zero word", 0)
              .U32("skin vector count", 2)
              .Zeros("padding", 8),
          {
              V2{kTagForce, 48,
                 NamedFields()
                     .U32("entry count", 1)
                     .Vec4("values", {FloatBits(1), FloatBits(2), kNaNBits, FloatBits(4)})
                     .U32("zero word", 0)
                     .Zeros("not carried", 12)
                     .Row("entry {vertex, value}", Fields().U32(1).F32(0.5f))
                     .Zeros("padding", 8)},
              V2{kTagCtStdLink, 32,
                 NamedFields()
                     .U32("entry count", 1)
                     .I32("header parameter", 3)
                     .Zeros("not carried", 12)
                     .Row("entry {vertices, values}",
                          Fields().U16(0).U16(1).F32(1).F32(2).F32Bits(kNegativeZero))},
              V2{kTagCtBendLink, 32,
                 NamedFields()
                     .U32("entry count", 0)
                     .I32("header parameter", 4)
                     .Zeros("not carried", 12)},
              V2{kTagCtFixation, 16,
                 NamedFields()
                     .U32("entry count", 1)
                     .Row("entry {vertex, value}", Fields().U32(1).F32(3))
                     .Zeros("padding", 8)},
              V2{kTagCtStretchLink, 16,
                 NamedFields()
                     .U32("entry count", 1)
                     .Row("entry {vertices, values}", Fields().U32(0).U32(1).F32(5).F32(6))},
              V2{kTagBendingStiffness, 32,
                 NamedFields()
                     .U32("entry count", 1)
                     .I32("header parameter", 5)
                     .U32("one", kOne)
                     .Zeros("not carried", 8)
                     .Row("entry {vertices, word, stiffness}",
                          Fields().U16(1).U16(0).U32(77).F32(1).F32(2).F32(3).F32(4))
                     .Zeros("padding", 8)},
              V2{kTagSkin, 32,
                 NamedFields()
                     .U32("node count", 2)
                     .U32("the mesh's vertex count", 2)
                     .U32("slots per vertex", 2)
                     .U32("one", 1)
                     .Zeros("padding", 4)
                     .Vec4("first vector 0", {1, 2, 3, 4})
                     .Vec4("first vector 1", {5, 6, 7, 8})
                     .Vec4("second vector 0", {9, 10, 11, 12})
                     .Vec4("second vector 1", {13, 14, 15, 16})
                     .I32("node 0: knee", 1)
                     .I32("node 1: hip", 0)
                     .Row("vertex 0 slot 0 {count, node, weight}", Fields().U16(1).U16(0).F32(0.5f))
                     .Zeros("vertex 0 slot 1: not read", 8)
                     .Row("vertex 1 slot 0", Fields().U16(2).U16(1).F32(0.25f))
                     .Row("vertex 1 slot 1", Fields().U16(2).U16(0).F32(0.75f))
                     .Zeros("padding", 8)},
              V2{kTagSkinCalc, 16,
                 NamedFields().U32("index count", 1).I32("index", 1).Zeros("padding", 12)},
              V2{kTagSkinPaste, 16,
                 NamedFields()
                     .U32("value count", 2)
                     .Row("values", Fields().U32(4).U32(5))
                     .Zeros("padding", 8)},
          }}}};
  // Input order holds here too, so the definition is written before the assignment. The skin
  // vector count is 0, against 2 in the mesh, which has a Skin tag.
  const V2 lineOut{
      kTagSimLine,
      32,
      NamedFields()
          .U32("child count", 1)
          .I32("name index", 0)
          .U32("vertex count", 2)
          .U32("auxiliary word", 3)
          .Zeros("padding", 4),
      {V2{kTagCollection,
          32,
          NamedFields()
              .U32("child count", 2)
              .U32("zero word", 0)
              .U32("skin vector count", 0)
              .Zeros("padding", 8),
          {
              V2{kTagLineDef, 16,
                 NamedFields()
                     .U32("line count", 1)
                     .Row("line {slot, first, last}", Fields().U32(0).I32(0).I32(1))
                     .Zeros("padding", 4)},
              V2{kTagAssignNode, 16,
                 NamedFields()
                     .U32("node count", 2)
                     .Row("node 0 {x, y, z, node}", Fields().F32(1).F32(2).F32(3).I32(1))
                     .Row("node 1", Fields().F32(4).F32(5).F32(6).I32(0))},
          }}}};
  // The two stray tags are the last of the six children and have no fields, so none of their input
  // values may appear.
  const V2 root{
      kTagRoot,
      32,
      NamedFields().U32("child count", 6).U32("format word", 0x00010000).Zeros("padding", 12),
      {V2{kTagNodeTbl,
          32,
          NamedFields().U32("child count", 2).U32("node count", 2).Zeros("padding", 12),
          {V2String("hip"), V2String("knee")}},
       V2{kTagStrTbl,
          32,
          NamedFields().U32("child count", 2).U32("string count", 2).Zeros("padding", 12),
          {V2String("rope"), V2String("cape")}},
       meshOut, lineOut, V2{kTagAssignNode, 16, {}, {}}, V2{kTagSkin, 16, {}, {}}}};
  // Both checks use the same expected tree: this one against the walked output, the next against
  // every byte of the file.
  ExpectSameTree(WalkV2(result.output), root);
  EXPECT_EQ(result.output, BuildV2(root));
}

}  // namespace
}  // namespace qvrtest
