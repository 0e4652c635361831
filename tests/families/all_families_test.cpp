// The bundled sample, which uses every known tag type, with two meshes linked by their link
// sources and targets, converted and checked tag by tag against version-2 layouts worked out
// by hand.

#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/fixtures.h"
#include "support/sample_file.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// The second value of a V2 here is the size of the tag's fixed part: a 12-byte header plus the
// leading fields, so 16 covers the header and the value count. The value and the padding follow it
// and bring the tag to 32 bytes.
V2 SkinPaste() {
  return {kTagSkinPaste, 16,
          NamedFields().U32("value count", 1).U32("value", 0).Zeros("padding", 12)};
}

// The parameter lands at +12, right behind the header, where the container tags carry their child
// count. The cape's two patterns pass 1 and 2 while the other content stays the same, so a mix-up
// between the two tags shows in this word alone.
V2 ColVtx(std::uint32_t wordAt12) {
  return V2ColVtx(64, wordAt12, {1, 1, 2, 6},
                  Fields().U32(0).U32(1).F32(0.5f).F32(0.5f).I32(2).I32(3));
}

// Fixed part of a collection, 12 + 3 * 4 + 8 = 32 bytes. The child count must equal the length of
// the list the caller attaches, and the skin vector count equals the vertex count in that mesh's
// Skin tag: 4 for the cape, 1 for the collider, 0 for the rope, which has no Skin.
NamedFields Collected(std::uint32_t children, std::uint32_t skinVectors) {
  return NamedFields()
      .U32("child count", children)
      .U32("zero word", 0)
      .U32("skin vector count", skinVectors)
      .Zeros("padding", 8);
}

// The child count is fixed at 1 because a pattern here holds exactly one Stacks tag, and the
// pasted or copied tags hang below that one. The kind is signed: the cape's patterns carry -1, the
// rope's 0.
NamedFields PatternOf(std::int32_t kind) {
  return NamedFields().U32("child count", 1).I32("kind", kind).Zeros("padding", 12);
}

// The child count is 1 since everything a mesh owns sits inside a single collection. The flag
// offsets count from the tag's first byte: 12 bytes of header and four words put the first flag at
// +28, and the padding ends the fixed part at 48.
NamedFields MeshFields(std::int32_t name, std::uint32_t vertices, std::uint32_t flag0) {
  return NamedFields()
      .U32("child count", 1)
      .I32("mesh name index", name)
      .U32("vertex count", vertices)
      .U32("auxiliary word", 0)
      .U32("flag at +28", flag0)
      .U32("flag at +32", 0)
      .Zeros("padding", 12);
}

// A constraint link entry as the sample writes it.
Bytes LinkEntry(std::uint16_t first, std::uint16_t second) {
  // An entry takes 2 + 2 + 3 * 4 = 16 bytes, so lists of them end on a 16-byte boundary and need
  // no padding after the last entry.
  return Fields().U16(first).U16(second).F32(0.5f).F32(1.0f).F32(0.25f);
}

// The name index 1 is "cape" in the string table built by SampleOutput, and node indices count
// into its node table. Changing the order of either table changes what these numbers mean.
V2 Cape() {
  NamedFields skin = NamedFields()
                         .U32("node count", 2)
                         .U32("the mesh's vertex count", 4)
                         .U32("slots per vertex", 2)
                         .U32("one", 1)
                         .Zeros("padding", 4);
  // All first vectors come before all second vectors; the two are not interleaved per vertex. The
  // first component differs per vertex to expose a wrong order, and the -0.0f has a set sign bit
  // that only a comparison of bytes tells from 0.0f.
  for (int i = 0; i < 4; ++i) {
    skin.Vec4("first vector", FloatVec(0.1f * static_cast<float>(i), 1.0f, -0.0f, 1.0f));
  }
  for (int i = 0; i < 4; ++i) {
    skin.Vec4("second vector", FloatVec(0.0f, 0.0f, 1.0f, 0.0f));
  }
  // Slots refer to a position in this tag's own node list, not to the node table: slot node 1 is
  // the knee, which is node 3 in the table. Each vertex takes two 8-byte slots whether it uses
  // them or not, so vertices 1 and 2, with one node each, fill the second with zeros. The leading
  // half of a used slot repeats the vertex's node count, and the weights of a vertex add up to 1,
  // as in 0.25 + 0.75.
  skin.I32("node 0: hip", 2)
      .I32("node 1: knee", 3)
      .Row("vertex 0 slots", Fields().U16(2).U16(0).F32(0.5f).U16(2).U16(1).F32(0.5f))
      .Row("vertex 1 slots", Fields().U16(1).U16(0).F32(1.0f).Zeros(8))
      .Row("vertex 2 slots", Fields().U16(1).U16(1).F32(1.0f).Zeros(8))
      .Row("vertex 3 slots", Fields().U16(2).U16(0).F32(0.25f).U16(2).U16(1).F32(0.75f))
      .Zeros("padding", 8);

  NamedFields simVertices = NamedFields()
                                .U32("one", 1)
                                .I32("mesh name index", 1)
                                .U32("vertex count", 4)
                                .Zeros("padding", 8);
  // The values run 0, 2, 4, 6, so they differ from the plain vertex position in every row but the
  // first.
  for (int vertex = 0; vertex < 4; ++vertex) {
    simVertices.Row("vertex {zero, vertex}", Fields().U32(0).I32(vertex * 2));
  }

  // The order is part of the expectation, since the output is compared byte by byte. Block lengths
  // inside a tag include their own padding: in the RcnSubObj, group sizes 2 and 1 take 4 bytes
  // with padding and their three references 12, giving 16, while the weighted group takes 4 and
  // its two weight pairs 16, giving 20. The copy node stands where the second pattern would
  // otherwise hold a constraint link, followed by its own ColVtx.
  const std::vector<V2> collected = {
      {kTagAssignSubObj,
       32,
       NamedFields()
           .U32("child count", 1)
           .I32("object name index", 0)
           .I32("mesh name index", 1)
           .Zeros("padding", 8),
       {{kTagAssignSubObjVtx, 32,
         NamedFields()
             .U32("child count", 0)
             .U32("vertex count", 3)
             .Zeros("padding", 12)
             .Row("vertices", Fields().I32(0).I32(1).I32(3))
             .Zeros("padding", 4)}}},
      {kTagAssignSimVtx, 32, simVertices},
      {kTagSkin, 32, skin},
      {kTagSkinCalc, 16,
       NamedFields()
           .U32("index count", 2)
           .Row("indices", Fields().I32(0).I32(3))
           .Zeros("padding", 8)},
      SkinPaste(),  // every SkinPaste of the cape carries the last one decoded: the pattern's
      {kTagForce, 48,
       NamedFields()
           .U32("entry count", 2)
           .Vec4("values", FloatVec(0.0f, -9.8f, 0.0f, 1.0f))
           .U32("zero word", 0)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertex, value}", Fields().U32(0).F32(0.5f))
           .Row("entry 1", Fields().U32(3).F32(0.25f))},
      {kTagCtStdLink, 32,
       NamedFields()
           .U32("entry count", 2)
           .I32("header parameter", 7)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertices, values}", LinkEntry(0, 1))
           .Row("entry 1", LinkEntry(1, 2))},
      {kTagCtBendLink, 32,
       NamedFields()
           .U32("entry count", 1)
           .I32("header parameter", 7)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertices, values}", LinkEntry(0, 1))},
      {kTagCtFixation, 16,
       NamedFields()
           .U32("entry count", 1)
           .Row("entry {vertex, value}", Fields().U32(2).F32(0.75f))
           .Zeros("padding", 8)},
      {kTagCtStretchLink, 16,
       NamedFields()
           .U32("entry count", 1)
           .Row("entry {vertices, values}", Fields().U32(0).U32(3).F32(0.5f).F32(2.0f))},
      {kTagBendingStiffness, 32,
       NamedFields()
           .U32("entry count", 1)
           .I32("header parameter", 5)
           .F32("one", 1.0f)
           .Zeros("not carried", 8)
           .Row("entry {vertices, word, stiffness}",
                Fields().U16(1).U16(2).U32(0xA5A5A5A5u).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f))
           .Zeros("padding", 8)},
      {kTagSimLinkSrc, 32,
       NamedFields()
           .U32("source count", 2)
           .U32("zero word", 0)
           .Zeros("padding", 12)
           .Row("source 0 {halves, value}", Fields().U16(0).U16(1).I32(10))
           .Row("source 1", Fields().U16(2).U16(3).I32(11))},
      {kTagOldVtxSave, 16,
       NamedFields()
           .U32("vertex count", 2)
           .Row("vertices", Fields().I32(4).I32(5))
           .Zeros("padding", 8)},
      {kTagRcn,
       32,
       NamedFields().U32("child count", 1).Row("values", Fields().I32(1).I32(2).I32(3).I32(4)),
       {{kTagRcnSubObj, 32,
         NamedFields()
             .U32("child count", 0)
             .U32("group count", 2)
             .U32("weighted group count", 1)
             .U32("group block length", 16)
             .U32("weight block length", 20)
             .Row("group sizes, padding", Fields().U8(2).U8(1).Zeros(2))
             .Row("references", Fields().I32(0).I32(1).I32(3))
             .Row("weighted group sizes, padding", Fields().U8(2).Zeros(3))
             .Row("weights {group, weight}", Fields().U32(0).F32(0.5f).U32(1).F32(0.5f))
             .Zeros("padding", 12)}}},
      {kTagPattern,
       32,
       PatternOf(-1),
       {{kTagStacks, 16, NamedFields().U32("child count", 2), {SkinPaste(), ColVtx(1)}}}},
      {kTagPattern,
       32,
       PatternOf(-1),
       {{kTagStacks,
         16,
         NamedFields().U32("child count", 2),
         {{kTagCopyNode, 32,
           NamedFields()
               .U32("child count", 0)
               .I32("copy index: the type it replaces", kTagCtStdLink)
               .Zeros("padding", 12)},
          ColVtx(2)}}}},
      // Encoded after the mesh's collection: the version-2 layout, the name as a string index.
      {kTagSimLinkTar, 32,
       NamedFields()
           .I32("source mesh name index", 1)
           .U32("source count", 2)
           .U32("target count", 2)
           .U32("weights per vertex", 1)
           .Zeros("padding", 4)
           .Row("source indices", Fields().I32(0).I32(1))
           .Row("target indices", Fields().I32(1).I32(2))
           .Row("weights {count, index, weight}",
                Fields().U16(1).U16(4).F32(1.0f).U16(1).U16(5).F32(0.5f))},
      {kTagWind, 16, {}},
  };
  // The child count is taken from the list, so a tag added above is counted without a change here.
  // The 4 is the vertex count of the mesh and of its Skin.
  return {kTagSimMesh,
          48,
          MeshFields(1, 4, 1),
          {{kTagCollection, 32, Collected(static_cast<std::uint32_t>(collected.size()), 4),
            collected}}};
}

V2 Rope() {
  // The line joins slots 0 and 1 of the node assignment's two vertices, whose last word indexes
  // the node table: 1 is the spine and 3 the knee.
  const std::vector<V2> collected = {
      {kTagLineDef, 16,
       NamedFields()
           .U32("line count", 1)
           .Row("line {slot, first, last}", Fields().U32(0).I32(0).I32(1))
           .Zeros("padding", 4)},
      {kTagAssignNode, 16,
       NamedFields()
           .U32("node count", 2)
           .Row("node 0 {x, y, z, node}", Fields().F32(0.0f).F32(2.0f).F32(0.0f).I32(1))
           .Row("node 1", Fields().F32(1.0f).F32(0.5f).F32(0.0f).I32(3))},
      {kTagPattern,
       32,
       PatternOf(0),
       {{kTagStacks, 16, NamedFields().U32("child count", 1), {SkinPaste()}}}},
  };
  // Unlike a mesh, a line has no flag words, so its fixed part is 32 bytes instead of 48. The
  // literal 3 has to follow the length of the list above.
  return {kTagSimLine,
          32,
          NamedFields()
              .U32("child count", 1)
              .I32("name index", 3)
              .U32("vertex count", 2)
              .U32("auxiliary word", 0)
              .Zeros("padding", 4),
          {{kTagCollection, 32, Collected(3, 0), collected}}};
}

// The smallest forms of tags the cape shows in full: an object assignment without a vertex child,
// a skin with one node and one slot, and a link target with 0 weights per vertex, which therefore
// ends after its indices. Its source mesh index 1 is the cape, and source index 1 picks the second
// of the cape's two link sources.
V2 Collider() {
  const std::vector<V2> collected = {
      {kTagAssignSubObj, 32,
       NamedFields()
           .U32("child count", 0)
           .I32("object name index", 4)
           .I32("mesh name index", 4)
           .Zeros("padding", 8)},
      {kTagSkin, 32,
       NamedFields()
           .U32("node count", 1)
           .U32("the mesh's vertex count", 1)
           .U32("slots per vertex", 1)
           .U32("one", 1)
           .Zeros("padding", 4)
           .Vec4("first vector", FloatVec(1.0f, 2.0f, 3.0f, 4.0f))
           .Vec4("second vector", FloatVec(0.0f, 0.0f, 0.0f, 1.0f))
           .I32("node 0: root", 0)
           .Row("vertex 0 slot {count, node, weight}", Fields().U16(1).U16(0).F32(1.0f))
           .Zeros("padding", 4)},
      {kTagSimLinkTar, 32,
       NamedFields()
           .I32("source mesh name index", 1)
           .U32("source count", 1)
           .U32("target count", 1)
           .U32("weights per vertex", 0)
           .Zeros("padding", 4)
           .I32("source index", 1)
           .I32("target index", 0)
           .Zeros("padding", 8)},
  };
  // Three collected tags and one skin vector, both written as literals that must agree with the
  // list above.
  return {kTagSimMesh, 48, MeshFields(4, 1, 0), {{kTagCollection, 32, Collected(3, 1), collected}}};
}

V2 Collisions() {
  NamedFields standard = NamedFields().I32("name index", 4).I32("node index", 1);
  // Multiples of 0.125 are exact in a float and all eight differ, so a swapped or shifted
  // parameter cannot go unnoticed.
  for (int i = 0; i < 8; ++i) {
    standard.F32("parameter", 0.125f * static_cast<float>(i));
  }
  // A capsule's fixed part is the whole tag: 12 + 2 * 4 + 8 * 4 + 4 = 56 bytes of header and
  // values, then 40 zeros up to 96.
  standard.U32("trailing word", 0xC0FFEE).Zeros("zero tail", 32 + 8);
  NamedFields tapered = NamedFields().I32("name index", 4).I32("node index", 2);
  for (int i = 0; i < 8; ++i) {
    tapered.F32("parameter", 0.5f);
  }
  // The extra parameter stands before the trailing word and moves it by 4 bytes: 60 bytes of
  // header and values, then 52 zeros up to 112.
  tapered.F32("extra parameter", 0.75f).U32("trailing word", 1).Zeros("zero tail", 48 + 4);
  // The pack names the type of its first shape only, so the standard capsule has to stay ahead of
  // the tapered one for that word to hold.
  return {kTagCols,
          64,
          NamedFields().U32("child count", 1).I32("leading word", -1).Zeros("padding", 32 + 12),
          {{kTagColPack,
            32,
            NamedFields()
                .U32("child count", 2)
                .U32("zero word", 0)
                .U32("the first shape's type", kTagCapsuleStandard)
                .Zeros("padding", 8),
            {{kTagCapsuleStandard, 96, standard}, {kTagCapsuleTapered, 112, tapered}}}}};
}

// The root's child count of 8 covers the two tables, the three simulated objects, the collisions
// and the two collision id tags, in that order.
V2 SampleOutput() {
  std::vector<V2> nodes;
  // The position in this list is the node index used elsewhere: hip is 2 in the cape's skin, spine
  // is 1 in the rope and the standard capsule.
  for (const char* name : {"root", "spine", "hip", "knee"}) {
    nodes.push_back(V2String(name));
  }
  std::vector<V2> strings;
  // Name indices count into this list in the same way: the cape is 1, the rope 3 and the collider
  // 4.
  for (const char* text : {"cape_obj", "cape", "Line", "rope", "collider", "colid"}) {
    strings.push_back(V2String(text));
  }
  return {
      kTagRoot,
      32,
      NamedFields().U32("child count", 8).U32("format word", 0x00010000).Zeros("padding", 12),
      {{kTagNodeTbl, 32,
        NamedFields().U32("child count", 4).U32("node count", 4).Zeros("padding", 12), nodes},
       {kTagStrTbl, 32,
        NamedFields().U32("child count", 6).U32("string count", 6).Zeros("padding", 12), strings},
       Cape(),
       Rope(),
       Collider(),
       Collisions(),
       {kTagColIdTbl,
        32,
        NamedFields().U32("child count", 1).U32("entry count", 1).Zeros("padding", 12),
        {V2String("colid")}},
       {kTagColIdInfo, 32,
        NamedFields()
            .U32("child count", 0)
            .U32("zero word", 0)
            .U32("first one", 1)
            .U32("second one", 1)
            .Zeros("padding", 4)
            .Zeros("zero tail", 16)}}};
}

TEST(AllFamiliesTest, SampleConvertsTagByTag) {
  const Converted result = Convert(SampleFile(), "sample.qvr");
  // A conversion that threw or ended otherwise leaves nothing worth comparing, so both checks stop
  // the test, the first one showing the captured output.
  ASSERT_FALSE(result.threw) << result.out;
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const V2 expected = SampleOutput();
  // The tree is compared first, tag by tag, and the whole output then byte by byte, which also
  // covers padding and sizes.
  ExpectSameTree(WalkV2(result.output), expected);
  EXPECT_EQ(result.output, BuildV2(expected));
  // The size in the log is that of the input file, not of the converted output, so it is taken
  // from the sample itself.
  EXPECT_EQ(result.out,
            "\t{QVR Log} Opening File: sample.qvr\n"
            "\n\t{QVR Log}  ====== StHead {sTagCount:8, eType:0, sSize:32, sTotalSize:" +
                std::to_string(SampleFile().size()) +
                "} ======\n"
                "\t{QVR Log} Total Nodes: 4\n"
                "\t{QVR Log} Total Strings: 6\n");
  // Skipping a tag type is reported here and still counts as a converted file, as the outcome
  // checked above shows.
  EXPECT_EQ(result.err,
            "\t\t{QVR Log} Could not resolve encode format for tag type: 45. Skipping node...\n");
}

}  // namespace
}  // namespace qvrtest
