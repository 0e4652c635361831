// Every list a version-1 tag counts is checked against the bytes the file has left before
// anything is sized from its count: a count that asks for more fails the file, naming the list.

#include <gtest/gtest.h>

#include <string>

#include "support/convert.h"
#include "support/fixtures.h"

namespace qvrtest {
namespace {

// The largest count a 32-bit field can hold. Multiplied by an entry size it no longer fits in 32
// bits, so the size in bytes needs a wider type: 4294967295 * 4 is 17179869180.
constexpr std::uint32_t kHuge = 0xFFFFFFFFu;

// The message a file's decoding fails with, or "" when it decodes.
std::string DecodingFailure(const Bytes& file) {
  // Only the text of the exception matters here, so the loaded document is discarded. An exception
  // not derived from std::exception would pass through and fail the test.
  try {
    LoadDocument(file);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}

TEST(CountedListTest, ACountBeyondTheFileFailsItNamingTheList) {
  // Both go ahead of the tag under test: the node assignments before the line definition, the skin
  // before SkinCalc.
  const Tag twoNodes = AssignNodeNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  const Tag skin = Skin({.vectorsA = {{1, 1, 1, 1}}, .vectorsB = {{0, 0, 0, 0}}});
  // The files of the skin tests: a mesh of five vertices over a node table.
  const MeshFileFields skinFile{.nodes = {{"n0", "n1", "n0", "n3"}}, .mesh = {.vertexCount = 5}};
  // The three skin cases use this file. A skin's first word counts the node references, the second
  // the vectors and the third the slots of each vertex. In the slot case the 32 bytes for its one
  // vector are present, so decoding gets past the vector list, and a vertex's slots then take
  // 4294967295 * 8 = 34359738360 bytes.
  const MeshFileFields skinOfANode{.nodes = {{"a"}}, .mesh = {.vertexCount = 5}};
  struct Case {
    const char* tag;
    Bytes file;
    // The full text is compared, so it fixes the list's name, the count, the entry size and the
    // singular for one entry.
    std::string failure;
  };
  // Several counts come to 2^32 bytes, which 32-bit arithmetic would turn into 0 and let pass:
  // 0x40000000 * 4, 0x20000000 * 8 and 0x08000000 * 32. Others are only just too large, such as a
  // force that counts 2 entries with the bytes of one, or a stretch link with 12 of its 16 bytes.
  // The tag under test is the last in its list, because the limit is the end of the file and a tag
  // behind it would supply bytes.
  const Case cases[] = {
      {"SimMesh_AssignSubObjVtx",
       MeshFile({MakeTag(kTagAssignSubObjVtx, Fields().U32(0).U32(0x40000000).Zeros(12).I32(1))}),
       "the vertex list of 1073741824 entries of 4 bytes runs past the end of the file"},
      {"SimMesh_AssignSimVtx",
       MeshFile({MakeTag(kTagAssignSimVtx, Fields().U32(0).U32(0).U32(0x20000000).Zeros(8))}),
       "the vertex list of 536870912 entries of 8 bytes runs past the end of the file"},
      {"SimMesh_SimLinkSrc",
       MeshFile({MakeTag(kTagSimLinkSrc, Fields().U32(0x20000000).Zeros(16))}),
       "the source list of 536870912 entries of 8 bytes runs past the end of the file"},
      {"SimMesh_OldVtxSave", MeshFile({MakeTag(kTagOldVtxSave, Fields().U32(kHuge).I32(1))}),
       "the vertex list of 4294967295 entries of 4 bytes runs past the end of the file"},
      {"SimMesh_Force", MeshFile({MakeTag(kTagForce, Fields().U32(2).Zeros(32).U32(1).F32(1))}),
       "the entry list of 2 entries of 8 bytes runs past the end of the file"},
      {"SimMesh_CtStdLink",
       MeshFile({MakeTag(kTagCtStdLink, Fields().U32(kHuge).I32(0).Zeros(12))}),
       "the entry list of 4294967295 entries of 16 bytes runs past the end of the file"},
      {"SimMesh_CtBendLink",
       MeshFile({MakeTag(kTagCtBendLink, Fields().U32(2).I32(0).Zeros(12).Zeros(16))}),
       "the entry list of 2 entries of 16 bytes runs past the end of the file"},
      {"SimMesh_CtFixation", MeshFile({MakeTag(kTagCtFixation, Fields().U32(0x20000000))}),
       "the entry list of 536870912 entries of 8 bytes runs past the end of the file"},
      {"SimMesh_CtStretchLink", MeshFile({MakeTag(kTagCtStretchLink, Fields().U32(1).Zeros(12))}),
       "the entry list of 1 entry of 16 bytes runs past the end of the file"},
      {"SimMesh_BendingStiffness",
       MeshFile({MakeTag(kTagBendingStiffness, Fields().U32(1).I32(0).Zeros(12).Zeros(20))}),
       "the entry list of 1 entry of 24 bytes runs past the end of the file"},
      // Entry count 16 with no entries behind it.
      {"SimMesh_ColVtx",
       MeshFile({MakeTag(kTagColVtx,
                         Fields().U32(1).Raw(Bytes(32, 0xEE)).U32(0x48).U32(16).U32(0).U32(0x60))}),
       "the entry list of 16 entries of 16 bytes runs past the end of the file"},
      {"SimMesh_Skin: the vectors",
       MeshFile({MakeTag(kTagSkin, Fields().U32(0).U32(0x08000000).U32(0).Zeros(8 + 64))},
                skinOfANode),
       "the skin vector list of 134217728 entries of 32 bytes runs past the end of the file"},
      {"SimMesh_Skin: the node references",
       MeshFile({MakeTag(kTagSkin, Fields().U32(0x40000000).U32(0).U32(0).Zeros(8 + 16))},
                skinOfANode),
       "the node list of 1073741824 entries of 4 bytes runs past the end of the file"},
      {"SimMesh_Skin: the slots",
       MeshFile({MakeTag(kTagSkin,
                         Fields().U32(0).U32(1).U32(kHuge).Zeros(8 + 32).U16(0).U16(0).F32(0))},
                skinOfANode),
       // A vertex's slots are one entry.
       "the slot list of 1 entry of 34359738360 bytes runs past the end of the file"},
      {"SimMesh_SkinCalc",
       MeshFile({skin, MakeTag(kTagSkinCalc, Fields().U32(2).U32(0))}, skinFile),
       "the index list of 2 entries of 4 bytes runs past the end of the file"},
      {"SimMesh_SkinPaste", MeshFile({MakeTag(kTagSkinPaste, Fields().U32(3).U32(1))}, skinFile),
       "the value list of 3 entries of 4 bytes runs past the end of the file"},
      {"SimLine_AssignNode", LineFile({MakeTag(kTagAssignNode, Fields().U32(1000).Zeros(16))}),
       "the node list of 1000 entries of 16 bytes runs past the end of the file"},
      {"SimLine_LineDef",
       LineFile({twoNodes, MakeTag(kTagLineDef, Fields().U32(0x10000000).Zeros(12))}),
       "the line list of 268435456 entries of 12 bytes runs past the end of the file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodingFailure(c.file), c.failure) << c.tag;
    // The same file must fail the whole conversion too, where Convert reports the failure through
    // threw.
    EXPECT_TRUE(Convert(c.file).threw) << c.tag;
  }
}

}  // namespace
}  // namespace qvrtest
