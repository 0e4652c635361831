/*
 * Converts one version-1 file in which two linked meshes, two capsules, patterns, collision groups
 * and a collision id table stand together, and checks the result as a whole. Input builds the file
 * from fixtures, while Expected spells out the version-2 tree by hand, so a change to one needs
 * the matching change to the other. The small helpers describe tags that occur more than once on
 * either side. The test compares the walked output with the expected tree and then with the bytes
 * built from that same tree.
 */
#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/fixtures.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// ---- Version-1 input
// -----------------------------------------------------------------------------

Tag TaperedCapsule(std::int32_t nameIndex, std::int32_t nodeIndex) {
  // The two capsules of the file differ just in their name and node indices. The parameters are
  // all different, so a swapped or dropped one changes the bytes that Params lists in this same
  // order.
  return Capsule({.type = kTagCapsuleTapered,
                  .nameIndex = nameIndex,
                  .nodeIndex = nodeIndex,
                  .params = {1, 2, 3, 4, 5, 6, 7, 8},
                  .extraParam = 0.5f,
                  .trailingWord = 77});
}

// A collision vertex group whose fixed part is `headerSize` bytes, with `entries` entries
// {i, i + 1, 1.0, 2.0} and the index 9.
Tag Group(std::uint32_t headerSize, std::uint32_t entries) {
  // The size goes into both wordAt12 and fixedPart, so the word agrees with the length the tag
  // really has. The words at 48 and 60 get different values, 1 and 2, so that exchanging them
  // would be noticed.
  ColVtxFields group{.wordAt12 = headerSize,
                     .wordAt48 = 1,
                     .wordAt60 = 2,
                     .fixedPart = headerSize,
                     .indices = {9}};
  for (std::uint32_t i = 0; i < entries; ++i) {
    // The first two words vary with i, so entries written in another order are noticed: entry 1 is
    // {1, 2, 1.0, 2.0}. With a count of 0 the group holds its index alone.
    group.entries.push_back({i, i + 1, FloatBits(1.0f), FloatBits(2.0f)});
  }
  return ColVtx(group);
}

Bytes Input() {
  // The lists have to fit each other: group sizes 2 and 1 account for the three references, and
  // the weighted group size 1 for the single weight.
  const Tag groups = RcnSubObj({.groupSizes = {2, 1},
                                .references = {0, 3, 5},
                                .weightGroupSizes = {1},
                                .weights = {{1, 0.5f}}});
  // Order matters here. The mesh named "capeA" comes before the mesh that links to it, because a
  // link finds only meshes already decoded, and its three link sources make the source indices 2
  // and 0 valid. The second capsule names node 9 of a table of three, which is what brings out the
  // logged message.
  return BuildFile(Root({
      NodeTbl({"hip", "spine", "head"}),
      StrTbl({"capeA", "bodyA", "capeB", "bodyB", "ids"}),
      Cols({ColPack({TaperedCapsule(0, 1), TaperedCapsule(4, 9)})}),
      SimMesh({.nameIndex = 0, .vertexCount = 6},
              {
                  AssignSubObj(1, 0),
                  AssignSimVtx({10, 11, 12, 13, 14, 15}),
                  SimLinkSrc({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
                  OldVtxSave({1, 2}),
                  AssignSubObjVtx({5, 6}),
                  Pattern({Group(80, 1), Rcn({1, 2, 3, 4}, {groups})}),
                  // A later pattern: its entries become Copy_Node tags, but what they hold stays
                  // in the mesh record.
                  Pattern({AssignSubObj(1, 0, {AssignSubObjVtx({7})}), Group(64, 0),
                           Rcn({11, 12, 13, 14})}),
              }),
      SimMesh({.nameIndex = 2, .vertexCount = 3},
              {
                  AssignSubObj(3, 2),
                  SimLinkTarV1("capeA", {.sources = {2, 0}, .weightsPerVertex = 2}),
                  Pattern({Group(112, 2)}),
              }),
      ColIdTbl({"ids"}),
      MakeTag(kTagColIdInfo, Fields().Zeros(20)),
  }));
}

// ---- Expected version-2 output -----------------------------------------------------------------

Fields Params() {
  // Ten words, or 40 bytes. With 12 bytes of header, 8 of indices and the zero tail of 52 they
  // fill the 112 bytes of a written capsule.
  Fields params;
  params.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(0.5f).U32(77);
  return params;
}

// Mirrors Group: the same two arguments must give the same entries, followed by the same index.
// Change the values in both places or in neither.
V2 WrittenColVtx(std::uint32_t headerSize, std::uint32_t entries) {
  Fields lists;
  for (std::uint32_t i = 0; i < entries; ++i) {
    lists.U32(i).U32(i + 1).F32(1.0f).F32(2.0f);
  }
  lists.I32(9);
  // Of the four words, the first and last are the ones Group sets at 48 and 60; between them stand
  // the number of entries and the number of indices, which is 1.
  return V2ColVtx(headerSize, headerSize, {1, entries, 1, 2}, lists);
}

// A copy in place of a stack entry of a later pattern.
V2 CopyOf(std::int32_t index) {
  // The copy index is the type of the replaced tag, not a position in the stack. The child count
  // is 0 even where the replaced entry had a child of its own.
  return {kTagCopyNode, 32,
          NamedFields().U32("child count", 0).I32("copy index", index).Zeros("padding", 12)};
}

// Written sim vertices: a zero word before each.
Bytes SimVertexRows(const std::vector<std::int32_t>& vertices) {
  // Each vertex takes 8 bytes, so the six of the first mesh take 48 and end on a 16-byte boundary
  // without padding.
  Fields rows;
  for (const std::int32_t vertex : vertices) {
    rows.U32(0).I32(vertex);
  }
  return rows;
}

NamedFields Collected(std::uint32_t children, std::uint32_t skinVectors) {
  // Both meshes pass 0 skin vectors, as neither has a skin tag. The child count covers direct
  // children alone: a pattern counts as one, however many entries its stack holds.
  return NamedFields()
      .U32("child count", children)
      .U32("zero word", 0)
      .U32("skin vector count", skinVectors)
      .Zeros("padding", 8);
}

NamedFields PatternOfAMesh() {
  // The one child is the stacks tag, which in turn holds the entries.
  return NamedFields().U32("child count", 1).I32("kind: of a mesh", -1).Zeros("padding", 12);
}

V2 Expected() {
  // The mesh gathers the values of its Rcn tags, so 11 to 14 follow 1 to 4 here although the later
  // tag itself is written as a copy. The header comes to 48 bytes: 12, then 4 for the child count
  // and 32 for the eight values.
  NamedFields rcnValues = NamedFields().U32("child count", 1);
  for (const std::int32_t value : {1, 2, 3, 4, 11, 12, 13, 14}) {
    rcnValues.I32("value of both tags", value);
  }
  // The seven input tags reappear in order below one collection. In the RcnSubObj tag the block
  // length 16 is 2 size bytes, 2 of padding and three 4-byte references; 12 is 1 size byte, 3 of
  // padding and one 8-byte weight. The collision group of the later pattern is written in full
  // between two copies.
  const V2 meshA{
      kTagSimMesh,
      48,
      NamedFields()
          .U32("child count", 1)
          .I32("mesh name index", 0)
          .U32("vertex count", 6)
          .U32("auxiliary word", 0)
          .U32("flag at +28", 0)
          .U32("flag at +32", 0)
          .Zeros("padding", 12),
      {{kTagCollection,
        32,
        Collected(7, 0),
        {
            {kTagAssignSubObj, 32,
             NamedFields()
                 .U32("child count", 0)
                 .I32("object name index", 1)
                 .I32("mesh name index", 0)
                 .Zeros("padding", 8)},
            {kTagAssignSimVtx, 32,
             NamedFields()
                 .U32("one", 1)
                 .I32("mesh name index", 0)
                 .U32("vertex count", 6)
                 .Zeros("padding", 8)
                 .Row("vertices {zero, vertex}", SimVertexRows({10, 11, 12, 13, 14, 15}))},
            {kTagSimLinkSrc, 32,
             NamedFields()
                 .U32("source count", 3)
                 .U32("zero word", 0)
                 .Zeros("padding", 12)
                 .Row("source 0 {halves, value}", Fields().U16(1).U16(2).I32(3))
                 .Row("source 1", Fields().U16(4).U16(5).I32(6))
                 .Row("source 2", Fields().U16(7).U16(8).I32(9))
                 .Zeros("padding", 8)},
            {kTagOldVtxSave, 16,
             NamedFields()
                 .U32("vertex count", 2)
                 .Row("vertices", Fields().I32(1).I32(2))
                 .Zeros("padding", 8)},
            // The values of the replaced entry in the later pattern are carried here too.
            {kTagAssignSubObjVtx, 32,
             NamedFields()
                 .U32("child count", 0)
                 .U32("vertex count", 3)
                 .Zeros("padding", 12)
                 .Row("vertices", Fields().I32(5).I32(6).I32(7))
                 .Zeros("padding", 4)},
            {kTagPattern,
             32,
             PatternOfAMesh(),
             {{kTagStacks,
               16,
               NamedFields().U32("child count", 2),
               {WrittenColVtx(80, 1),
                {kTagRcn,
                 48,
                 rcnValues,
                 {{kTagRcnSubObj, 32,
                   NamedFields()
                       .U32("child count", 0)
                       .U32("group count", 2)
                       .U32("weighted group count", 1)
                       .U32("group block length", 16)
                       .U32("weight block length", 12)
                       .Row("group sizes, padding", Fields().U8(2).U8(1).Zeros(2))
                       .Row("references", Fields().I32(0).I32(3).I32(5))
                       .Row("weighted group sizes, padding", Fields().U8(1).Zeros(3))
                       .Row("weight {group, weight}", Fields().U32(1).F32(0.5f))
                       .Zeros("padding", 4)}}}}}}},
            {kTagPattern,
             32,
             PatternOfAMesh(),
             {{kTagStacks,
               16,
               NamedFields().U32("child count", 3),
               {CopyOf(kTagAssignSubObj), WrittenColVtx(64, 0), CopyOf(kTagRcn)}}}},
        }}}};
  // The link's name "capeA" has become its position 0 in the string table. Without targets no
  // weight entries follow, yet the count of 2 per vertex is still written.
  const V2 meshB{
      kTagSimMesh,
      48,
      NamedFields()
          .U32("child count", 1)
          .I32("mesh name index", 2)
          .U32("vertex count", 3)
          .U32("auxiliary word", 0)
          .U32("flag at +28", 0)
          .U32("flag at +32", 0)
          .Zeros("padding", 12),
      {{kTagCollection,
        32,
        Collected(3, 0),
        {
            {kTagAssignSubObj, 32,
             NamedFields()
                 .U32("child count", 0)
                 .I32("object name index", 3)
                 .I32("mesh name index", 2)
                 .Zeros("padding", 8)},
            {kTagSimLinkTar, 32,
             NamedFields()
                 .I32("source mesh name index", 0)
                 .U32("source count", 2)
                 .U32("target count", 0)
                 .U32("weights per vertex", 2)
                 .Zeros("padding", 4)
                 .Row("source indices", Fields().I32(2).I32(0))
                 .Zeros("padding", 8)},
            {kTagPattern,
             32,
             PatternOfAMesh(),
             {{kTagStacks, 16, NamedFields().U32("child count", 1), {WrittenColVtx(112, 2)}}}},
        }}}};
  // Node index 1 is below the table's three nodes and passes unchanged.
  const NamedFields capsuleA = NamedFields()
                                   .I32("name index", 0)
                                   .I32("node index", 1)
                                   .Row("parameters, trailing word", Params())
                                   .Zeros("zero tail", 52);
  // Node 9 of three is clamped to the last one.
  const NamedFields capsuleB = NamedFields()
                                   .I32("name index", 4)
                                   .I32("node index: the last", 2)
                                   .Row("parameters, trailing word", Params())
                                   .Zeros("zero tail", 52);
  // The children keep the order of the input. The last tag was read as 20 zero bytes, so its two
  // ones are put in by the conversion.
  return {kTagRoot,
          32,
          NamedFields().U32("child count", 7).U32("format word", 0x00010000).Zeros("padding", 12),
          {
              {kTagNodeTbl,
               32,
               NamedFields().U32("child count", 3).U32("node count", 3).Zeros("padding", 12),
               {V2String("hip"), V2String("spine"), V2String("head")}},
              {kTagStrTbl,
               32,
               NamedFields().U32("child count", 5).U32("string count", 5).Zeros("padding", 12),
               {V2String("capeA"), V2String("bodyA"), V2String("capeB"), V2String("bodyB"),
                V2String("ids")}},
              {kTagCols,
               64,
               NamedFields().U32("child count", 1).I32("leading word", -1).Zeros("padding", 44),
               {{kTagColPack,
                 32,
                 NamedFields()
                     .U32("child count", 2)
                     .U32("zero word", 0)
                     .U32("the first shape's type", kTagCapsuleTapered)
                     .Zeros("padding", 8),
                 {{kTagCapsuleTapered, 112, capsuleA}, {kTagCapsuleTapered, 112, capsuleB}}}}},
              meshA,
              meshB,
              {kTagColIdTbl,
               32,
               NamedFields().U32("child count", 1).U32("entry count", 1).Zeros("padding", 12),
               {V2String("ids")}},
              {kTagColIdInfo, 32,
               NamedFields()
                   .U32("child count", 0)
                   .U32("zero word", 0)
                   .U32("first one", 1)
                   .U32("second one", 1)
                   .Zeros("padding and zero tail", 20)},
          }};
}

TEST(VertexCollisionRcnTest, LinkedMeshesWithPatternsShapesAndGroupsConvertWhole) {
  const Converted result = Convert(Input());
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  // The capsule's bad node index is reported on the normal output and does not fail the file.
  EXPECT_EQ(result.err, "");
  // Both lines are searched for as one string, so the capsule message must follow the string total
  // directly.
  EXPECT_NE(result.out.find("\t{QVR Log} Total Strings: 5\n"
                            "Invalid capsule join. Could not get node table index.\n"),
            std::string::npos);

  ExpectSameTree(WalkV2(result.output), Expected());
  // Stricter than the walk: the expected tree is built into a complete file, and every byte has to
  // agree.
  EXPECT_EQ(result.output, BuildV2(Expected()));
}

}  // namespace
}  // namespace qvrtest
