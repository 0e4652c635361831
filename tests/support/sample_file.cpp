/*
 * Builds one complete version-1 file in memory from a tree of tags. Each helper returns one Tag
 * with its children inside it, and SampleFile hangs them under a single root, which BuildFile
 * turns into bytes. The helpers share no state but depend on each other through numbers: name and
 * node indices follow the order of the two tables in SampleFile, and link sources follow the
 * entries of the cape's SimLinkSrc. Reordering a table or a source entry therefore means changing
 * the helpers that point at it.
 */
#include "support/sample_file.h"

#include <string>

#include "support/fixtures.h"

namespace qvrtest {

namespace {

// Strings: 0 "cape_obj", 1 "cape", 2 "Line", 3 "rope", 4 "collider", 5 "colid".
// Nodes: 0 "root", 1 "spine", 2 "hip", 3 "knee".

Tag CapeSkin() {
  // With two slots per vertex, each row of slots below needs two triples, and there must be one
  // row for each of the cape's four vertices.
  SkinFields skin{.nodeReferences = {2, 3}, .slotsPerVertex = 2};  // hip, knee
  for (int i = 0; i < 4; ++i) {
    // x runs 0, 0.1, 0.2, 0.3, so swapped vertices show. FloatVec keeps bit patterns, so -0.0
    // stays distinct from 0.0 in a byte comparison.
    skin.vectorsA.push_back(FloatVec(0.1f * static_cast<float>(i), 1.0f, -0.0f, 1.0f));
    skin.vectorsB.push_back(FloatVec(0.0f, 0.0f, 1.0f, 0.0f));
  }
  // A slot past a vertex's count is skipped, whatever it holds.
  skin.slots = {{{2, 0, 0.5f}, {2, 1, 0.5f}},
                {{1, 0, 1.0f}, {7, 9, 9.0f}},
                {{1, 1, 1.0f}, {0, 0, 0.0f}},
                {{2, 0, 0.25f}, {2, 1, 0.75f}}};
  return Skin(skin);
}

// Makes a chain in which entry i joins i and i + 1: a count of 2 gives 0-1 and 1-2, and a count of
// 0 gives no entries. The type alone decides which kind of link tag carries them.
Tag Links(std::uint32_t type, int count) {
  CtLinkFields links{.headerParam = 7};
  for (int i = 0; i < count; ++i) {
    links.entries.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                             FloatBits(0.5f), FloatBits(1.0f), FloatBits(0.25f)});
  }
  return CtLink(type, links);
}

// Group sizes {2, 1} over the mesh's four simulated vertices, then one weighted group of two.
Tag CapeRcn() {
  // The group sizes must add up to the number of references: 2 + 1 covers {0, 1} and then {3}. In
  // the same way the weighted group's size, 2, matches its two weights.
  return Rcn({1, 2, 3, 4}, {RcnSubObj({.groupSizes = {2, 1},
                                       .references = {0, 1, 3},
                                       .weightGroupSizes = {2},
                                       .weights = {{0, 0.5f}, {1, 0.5f}}})});
}

// A fixed part of 64 bytes, then one entry and two indices.
Tag CapeColVtx(std::uint32_t wordAt12) {
  return ColVtx({.wordAt12 = wordAt12,
                 .wordAt48 = 1,
                 .wordAt60 = 6,
                 .entries = {{0, 1, FloatBits(0.5f), FloatBits(0.5f)}},
                 .indices = {2, 3}});
}

// Values count up from zero, so 3 gives 0, 1, 2 and 0 gives an empty list.
Tag PasteOf(std::uint32_t count) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t i = 0; i < count; ++i) {
    values.push_back(i);
  }
  return SkinPaste(values);
}

Tag Cape() {
  std::vector<std::int32_t> simVertices;
  for (int vertex = 0; vertex < 4; ++vertex) {
    // Gives 0, 2, 4, 6: doubling keeps a value different from its position after the first, so
    // mixing up the two shows.
    simVertices.push_back(vertex * 2);
  }
  // Links the cape to its own link sources: two source indices, two target vertices, one weight
  // entry per vertex.
  const LinkTargetLists links{.sources = {0, 1},
                              .targets = {1, 2},
                              .weightsPerVertex = 1,
                              .weights = {{1, 4, 1.0f}, {1, 5, 0.5f}}};
  // Name index 1 is "cape", the text by which both SimLinkTarV1 tags find this mesh. The children
  // are written in the order listed. The second pattern holds a standard link tag without entries,
  // next to the mesh's own with two, so the empty list is covered too.
  return SimMesh({.nameIndex = 1, .vertexCount = 4, .flag0 = 1},
                 {AssignSubObj(0, 1, {AssignSubObjVtx({0, 1, 3})}),
                  AssignSimVtx(simVertices, {.wordAt12 = 1, .wordAt16 = 1, .entryWord = 9}),
                  CapeSkin(), SkinCalc({0, 3}), PasteOf(3),
                  Force({.values = FloatVec(0.0f, -9.8f, 0.0f, 1.0f),
                         .entries = {{0, FloatBits(0.5f)}, {3, FloatBits(0.25f)}}}),
                  Links(kTagCtStdLink, 2), Links(kTagCtBendLink, 1),
                  CtFixation({{2, FloatBits(0.75f)}}),
                  CtStretchLink({{0, 3, FloatBits(0.5f), FloatBits(2.0f)}}),
                  BendingStiffness(
                      {.headerParam = 5,
                       .entries = {{1, 2, 0xA5A5A5A5u, FloatVec(0.1f, 0.2f, 0.3f, 0.4f)}}}),
                  SimLinkSrc({{0, 1, 10}, {2, 3, 11}}), OldVtxSave({4, 5}), CapeRcn(),
                  Pattern({PasteOf(1), CapeColVtx(1)}),
                  Pattern({CtLink(kTagCtStdLink, {.headerParam = 7}), CapeColVtx(2)}),
                  SimLinkTarV1("cape", links), MakeTag(kTagWind, Fields().U32(0))})
      .Pad(12);
}

Tag Rope() {
  // Narrow entries {x, y, z, node}: spine at the top, knee below.
  const Tag assignment = AssignNodeNarrow({{FloatBits(0.0f), FloatBits(2.0f), FloatBits(0.0f), 1},
                                           {FloatBits(1.0f), FloatBits(0.5f), FloatBits(0.0f), 3}});
  // The vertex count matches the two narrow entries above, one for each vertex.
  return SimLine({.nameIndex = 3, .vertexCount = 2},
                 {LineDef({{0, 0, 1}}), assignment, Pattern({PasteOf(1)})})
      .Pad(4);
}

Tag Collider() {
  // A second mesh whose vertex follows the cape's second link source.
  const Tag skin = Skin({.nodeReferences = {0},
                         .vectorsA = {FloatVec(1.0f, 2.0f, 3.0f, 4.0f)},
                         .vectorsB = {FloatVec(0.0f, 0.0f, 0.0f, 1.0f)},
                         .slotsPerVertex = 1,
                         .slots = {{{1, 0, 1.0f}}}});
  // The link names its source mesh by text, not by index, so it must stay equal to string 1.
  // Source 1 is the cape's entry {2, 3, 11}, and target 0 is this mesh's only vertex.
  return SimMesh({.nameIndex = 4, .vertexCount = 1},
                 {AssignSubObj(4, 4), skin, SimLinkTarV1("cape", {.sources = {1}, .targets = {0}})})
      .Pad(12);
}

Tag Collisions() {
  CapsuleFields standard{.nameIndex = 4, .nodeIndex = 1, .trailingWord = 0xC0FFEE};
  for (int i = 0; i < 8; ++i) {
    // Gives 0, 0.125 and so on up to 0.875: all different, so a swapped parameter shows, and all
    // exact in binary.
    standard.params[static_cast<std::size_t>(i)] = 0.125f * static_cast<float>(i);
  }
  // Equal parameters of 0.5 leave the extra 0.75 as the value that stands out if it lands in the
  // wrong place.
  CapsuleFields tapered{.type = kTagCapsuleTapered,
                        .nameIndex = 4,
                        .nodeIndex = 2,
                        .extraParam = 0.75f,
                        .trailingWord = 1};
  tapered.params.fill(0.5f);
  return Cols({ColPack({Capsule(standard), Capsule(tapered)})});
}

}  // namespace

// The string and node lists here define the indices used above, so new names belong at the end.
Bytes SampleFile() {
  return BuildFile(Root({NodeTbl({"root", "spine", "hip", "knee"}),
                         StrTbl({"cape_obj", "cape", "Line", "rope", "collider", "colid"}), Cape(),
                         Rope(), Collider(), Collisions(), ColIdTbl({"colid"}),
                         MakeTag(kTagColIdInfo, Fields().Zeros(8))}));
}

}  // namespace qvrtest
