// The bundled sample, which uses every known tag type, with two meshes linked by their link
// sources and targets, converted and checked tag by tag against version-2 layouts worked out
// by hand.

#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

V2 SkinPaste() {
  return {11, 16, Fields().U32(1).U32(0).Zeros(12), {}};
}

V2 ColVtx(std::uint32_t wordAt12) {
  return V2ColVtx(64, wordAt12, {1, 1, 2, 6},
                  Fields().U32(0).U32(1).F32(0.5f).F32(0.5f).I32(2).I32(3));
}

V2 Cape() {
  Fields skin;
  skin.U32(2).U32(4).U32(2).U32(1).Zeros(4);
  for (int i = 0; i < 4; ++i) {
    skin.Vec4(0.1f * static_cast<float>(i), 1.0f, -0.0f, 1.0f);
  }
  for (int i = 0; i < 4; ++i) {
    skin.Vec4(0.0f, 0.0f, 1.0f, 0.0f);
  }
  skin.I32(2).I32(3);
  skin.U16(2).U16(0).F32(0.5f).U16(2).U16(1).F32(0.5f);
  skin.U16(1).U16(0).F32(1.0f).Zeros(8);
  skin.U16(1).U16(1).F32(1.0f).Zeros(8);
  skin.U16(2).U16(0).F32(0.25f).U16(2).U16(1).F32(0.75f);
  skin.Zeros(8);

  Fields simVertices;
  simVertices.U32(1).I32(1).U32(4).Zeros(8);
  for (int vertex = 0; vertex < 4; ++vertex) {
    simVertices.U32(0).I32(vertex * 2);
  }

  const std::vector<V2> collected = {
      {6,
       32,
       Fields().U32(1).I32(0).I32(1).Zeros(8),
       {{7, 32, Fields().U32(0).U32(3).Zeros(12).I32(0).I32(1).I32(3).Zeros(4), {}}}},
      {8, 32, simVertices, {}},
      {21, 32, skin, {}},
      {10, 16, Fields().U32(2).I32(0).I32(3).Zeros(8), {}},
      SkinPaste(),  // every SkinPaste of the cape carries the last one decoded: the pattern's
      {12,
       48,
       Fields()
           .U32(2)
           .F32(0.0f)
           .F32(-9.8f)
           .F32(0.0f)
           .F32(1.0f)
           .U32(0)
           .Zeros(12)
           .U32(0)
           .F32(0.5f)
           .U32(3)
           .F32(0.25f),
       {}},
      {13,
       32,
       Fields()
           .U32(2)
           .I32(7)
           .Zeros(12)
           .U16(0)
           .U16(1)
           .F32(0.5f)
           .F32(1.0f)
           .F32(0.25f)
           .U16(1)
           .U16(2)
           .F32(0.5f)
           .F32(1.0f)
           .F32(0.25f),
       {}},
      {14, 32, Fields().U32(1).I32(7).Zeros(12).U16(0).U16(1).F32(0.5f).F32(1.0f).F32(0.25f), {}},
      {16, 16, Fields().U32(1).U32(2).F32(0.75f).Zeros(8), {}},
      {33, 16, Fields().U32(1).U32(0).U32(3).F32(0.5f).F32(2.0f), {}},
      {56,
       32,
       Fields()
           .U32(1)
           .I32(5)
           .F32(1.0f)
           .Zeros(8)
           .U16(1)
           .U16(2)
           .U32(0xA5A5A5A5u)
           .F32(0.1f)
           .F32(0.2f)
           .F32(0.3f)
           .F32(0.4f)
           .Zeros(8),
       {}},
      {22, 32, Fields().U32(2).U32(0).Zeros(12).U16(0).U16(1).I32(10).U16(2).U16(3).I32(11), {}},
      {26, 16, Fields().U32(2).I32(4).I32(5).Zeros(8), {}},
      {19,
       32,
       Fields().U32(1).I32(1).I32(2).I32(3).I32(4),
       {{20,
         32,
         Fields()
             .U32(0)
             .U32(2)
             .U32(1)
             .U32(16)
             .U32(20)
             .U8(2)
             .U8(1)
             .Zeros(2)
             .I32(0)
             .I32(1)
             .I32(3)
             .U8(2)
             .Zeros(3)
             .U32(0)
             .F32(0.5f)
             .U32(1)
             .F32(0.5f)
             .Zeros(12),
         {}}}},
      {31,
       32,
       Fields().U32(1).I32(-1).Zeros(12),
       {{9, 16, Fields().U32(2), {SkinPaste(), ColVtx(1)}}}},
      {31,
       32,
       Fields().U32(1).I32(-1).Zeros(12),
       {{9, 16, Fields().U32(2), {{59, 32, Fields().U32(0).I32(13).Zeros(12), {}}, ColVtx(2)}}}},
      // Encoded after the mesh's collection: the version-2 layout, the name as a string index.
      {17,
       32,
       Fields()
           .I32(1)
           .U32(2)
           .U32(2)
           .U32(1)
           .Zeros(4)
           .I32(0)
           .I32(1)
           .I32(1)
           .I32(2)
           .U16(1)
           .U16(4)
           .F32(1.0f)
           .U16(1)
           .U16(5)
           .F32(0.5f),
       {}},
      {45, 16, {}, {}},
  };
  return {
      5,
      48,
      Fields().U32(1).I32(1).U32(4).U32(0).U32(1).U32(0).Zeros(12),
      {{62, 32, Fields().U32(static_cast<std::uint32_t>(collected.size())).U32(0).U32(4).Zeros(8),
        collected}}};
}

V2 Rope() {
  const std::vector<V2> collected = {
      {28, 16, Fields().U32(1).U32(0).I32(0).I32(1).Zeros(4), {}},
      {29,
       16,
       Fields().U32(2).F32(0.0f).F32(2.0f).F32(0.0f).I32(1).F32(1.0f).F32(0.5f).F32(0.0f).I32(3),
       {}},
      {31, 32, Fields().U32(1).I32(0).Zeros(12), {{9, 16, Fields().U32(1), {SkinPaste()}}}},
  };
  return {27,
          32,
          Fields().U32(1).I32(3).U32(2).U32(0).Zeros(4),
          {{62, 32, Fields().U32(3).U32(0).U32(0).Zeros(8), collected}}};
}

V2 Collider() {
  const std::vector<V2> collected = {
      {6, 32, Fields().U32(0).I32(4).I32(4).Zeros(8), {}},
      {21,
       32,
       Fields()
           .U32(1)
           .U32(1)
           .U32(1)
           .U32(1)
           .Zeros(4)
           .Vec4(1.0f, 2.0f, 3.0f, 4.0f)
           .Vec4(0.0f, 0.0f, 0.0f, 1.0f)
           .I32(0)
           .U16(1)
           .U16(0)
           .F32(1.0f)
           .Zeros(4),
       {}},
      {17, 32, Fields().I32(1).U32(1).U32(1).U32(0).Zeros(4).I32(1).I32(0).Zeros(8), {}},
  };
  return {5,
          48,
          Fields().U32(1).I32(4).U32(1).U32(0).U32(0).U32(0).Zeros(12),
          {{62, 32, Fields().U32(3).U32(0).U32(1).Zeros(8), collected}}};
}

V2 Collisions() {
  Fields standard;
  standard.I32(4).I32(1);
  for (int i = 0; i < 8; ++i) {
    standard.F32(0.125f * static_cast<float>(i));
  }
  standard.U32(0xC0FFEE).Zeros(32 + 8);
  Fields tapered;
  tapered.I32(4).I32(2);
  for (int i = 0; i < 8; ++i) {
    tapered.F32(0.5f);
  }
  tapered.F32(0.75f).U32(1).Zeros(48 + 4);
  return {1,
          64,
          Fields().U32(1).I32(-1).Zeros(32 + 12),
          {{2,
            32,
            Fields().U32(2).U32(0).U32(3).Zeros(8),
            {{3, 96, standard, {}}, {4, 112, tapered, {}}}}}};
}

V2 SampleOutput() {
  std::vector<V2> nodes;
  for (const char* name : {"root", "spine", "hip", "knee"}) {
    nodes.push_back(V2String(name));
  }
  std::vector<V2> strings;
  for (const char* text : {"cape_obj", "cape", "Line", "rope", "collider", "colid"}) {
    strings.push_back(V2String(text));
  }
  return {0,
          32,
          Fields().U32(8).U32(0x00010000).Zeros(12),
          {{25, 32, Fields().U32(4).U32(4).Zeros(12), nodes},
           {23, 32, Fields().U32(6).U32(6).Zeros(12), strings},
           Cape(),
           Rope(),
           Collider(),
           Collisions(),
           {32, 32, Fields().U32(1).U32(1).Zeros(12), {V2String("colid")}},
           {36, 32, Fields().U32(0).U32(0).U32(1).U32(1).Zeros(4).Zeros(8).Zeros(8), {}}}};
}

TEST(AllFamiliesTest, SampleConvertsTagByTag) {
  const Converted result = Convert(SampleFile(), "sample.qvr");
  ASSERT_FALSE(result.threw) << result.out;
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const V2 expected = SampleOutput();
  ExpectSameTree(WalkV2(result.output), expected);
  EXPECT_EQ(result.output, BuildV2(expected));
  EXPECT_EQ(result.out,
            "\t{QVR Log} Opening File: sample.qvr\n"
            "\n\t{QVR Log}  ====== StHead {sTagCount:8, eType:0, sSize:32, sTotalSize:" +
                std::to_string(SampleFile().size()) +
                "} ======\n"
                "\t{QVR Log} Total Nodes: 4\n"
                "\t{QVR Log} Total Strings: 6\n");
  EXPECT_EQ(result.err,
            "\t\t{QVR Log} Could not resolve encode format for tag type: 45. Skipping node...\n");
}

}  // namespace
}  // namespace qvrtest
