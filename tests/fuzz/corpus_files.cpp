#include "corpus_files.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "format/tag_types.h"

namespace qvrtest {
namespace {

// The string and node tables every mesh below refers to: "cape" is the mesh the link tags name.
const std::vector<std::string> kStrings = {"cape", "body", "Line", "sleeve"};
const std::vector<std::string> kNodes = {"root", "spine", "arm", "hand"};

Tag Tables() {
  return StrTbl(kStrings);
}

// +16 name index, vertex count, auxiliary word, two flags.
Tag SimMesh(std::int32_t nameIndex, std::vector<Tag> children, std::uint32_t vertexCount = 4) {
  return MakeTag(kTagSimMesh, Fields().I32(nameIndex).U32(vertexCount).U32(7).U32(1).U32(9),
                 std::move(children));
}

Tag AssignSubObj(std::int32_t objectIndex, std::int32_t meshIndex, std::vector<Tag> children = {}) {
  return MakeTag(kTagAssignSubObj, Fields().I32(objectIndex).I32(meshIndex).Zeros(8),
                 std::move(children));
}

Tag AssignSubObjVtx(const std::vector<std::int32_t>& values) {
  Fields f;
  f.U32(0).U32(static_cast<std::uint32_t>(values.size())).Zeros(12);
  for (std::int32_t v : values)
    f.I32(v);
  return MakeTag(kTagAssignSubObjVtx, f);
}

Tag AssignSimVtx(const std::vector<std::int32_t>& values) {
  Fields f;
  f.U32(0).U32(0).U32(static_cast<std::uint32_t>(values.size())).Zeros(8);
  for (std::int32_t v : values)
    f.U32(0xAAAA).I32(v);
  return MakeTag(kTagAssignSimVtx, f);
}

Tag SimLinkSrc(std::uint32_t count) {
  Fields f;
  f.U32(count).Zeros(16);
  for (std::uint32_t i = 0; i < count; ++i)
    f.U16(static_cast<std::uint16_t>(i)).U16(0x8001).I32(-5);
  return MakeTag(kTagSimLinkSrc, f);
}

Tag OldVtxSave(const std::vector<std::int32_t>& values) {
  Fields f;
  f.U32(static_cast<std::uint32_t>(values.size()));
  for (std::int32_t v : values)
    f.I32(v);
  return MakeTag(kTagOldVtxSave, f.Zeros(values.size() % 4 == 3 ? 0 : 4 * (3 - values.size() % 4)));
}

// Two vertices of two slots over two of the node table's nodes.
Tag Skin() {
  Fields f;
  f.U32(2).U32(2).U32(2).Zeros(8);
  f.Vec4(1, 2, 3, 1).Vec4(4, 5, 6, 1);  // first vectors
  f.Vec4(0, 0, 1, 0).Vec4(0, 1, 0, 0);  // second vectors
  f.I32(1).I32(2);                      // node references
  f.U16(2).U16(0).F32(0.5f).U16(2).U16(1).F32(0.5f);
  f.U16(1).U16(1).F32(1.0f).U16(0).U16(0).F32(0.0f);
  return MakeTag(kTagSkin, f);
}

Tag SkinCalc(const std::vector<std::uint32_t>& indices) {
  Fields f;
  f.U32(static_cast<std::uint32_t>(indices.size()));
  for (std::uint32_t i : indices)
    f.U32(i);
  return MakeTag(kTagSkinCalc, f);
}

Tag SkinPaste(const std::vector<std::uint32_t>& values) {
  Fields f;
  f.U32(static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t v : values)
    f.U32(v);
  return MakeTag(kTagSkinPaste, f);
}

// Version-1 layout: the source mesh's name in a 128-byte field, then the counts at +140.
Tag SimLinkTarV1(const std::string& source) {
  Fields f;
  f.Text(source).Zeros(127 - source.size());
  f.U32(1).U32(2).U32(1).Zeros(8);
  f.I32(0);         // source index
  f.I32(0).I32(1);  // target indices
  f.U16(1).U16(0).F32(1.0f).U16(1).U16(1).F32(0.75f);
  return MakeTag(kTagSimLinkTar, f);
}

// Version-2 layout: the source mesh's name as a string index at +12.
Tag SimLinkTarV2(std::int32_t sourceIndex) {
  Fields f;
  f.I32(sourceIndex).U32(1).U32(1).U32(1).Zeros(4);
  f.I32(0).I32(3).U16(1).U16(2).F32(0.25f);
  return MakeTag(kTagSimLinkTar, f);
}

Tag Force() {
  Fields f;
  f.U32(3).Vec4(0.5f, -1, 0, 2).Zeros(16);
  f.U32(0).F32(0.1f).U32(1).F32(0.2f).U32(3).F32(0.3f);
  return MakeTag(kTagForce, f);
}

Tag Link(std::uint32_t type) {
  Fields f;
  f.U32(2).I32(5).Zeros(12);
  f.U16(0).U16(1).F32(0.5f).F32(1.5f).F32(2.5f);
  f.U16(2).U16(3).F32(-0.5f).F32(-1.5f).F32(-2.5f);
  return MakeTag(type, f);
}

Tag Fixation() {
  Fields f;
  f.U32(3).U32(0).F32(1).U32(2).F32(0.5f).U32(0x10001).F32(0.25f).Zeros(4);
  return MakeTag(kTagCtFixation, f);
}

Tag StretchLink() {
  Fields f;
  f.U32(1).U32(0x10000).U32(2).F32(0.5f).F32(0.75f);
  return MakeTag(kTagCtStretchLink, f);
}

Tag BendingStiffness() {
  Fields f;
  f.U32(1).I32(3).Zeros(12);
  f.U16(1).U16(2).U32(0xDEADBEEF).Vec4(1, 2, 3, 4).Zeros(8);
  return MakeTag(kTagBendingStiffness, f);
}

// Fixed part up to `headerSize`, then entries and indices.
Tag ColVtx(std::uint32_t headerSize, std::uint32_t wordAt12) {
  Fields f;
  f.U32(wordAt12).Zeros(32).U32(11).U32(1).U32(2).U32(12);
  f.Zeros(headerSize - 12 - f.bytes().size());
  f.U32(0).U32(1).F32(0.5f).F32(0.25f);
  f.I32(2).I32(3);
  Tag tag = MakeTag(kTagColVtx, f);
  tag.Size(headerSize);
  return tag;
}

Tag Rcn(std::vector<Tag> children) {
  return MakeTag(kTagRcn, Fields().I32(1).I32(2).I32(3).I32(4), std::move(children));
}

// Two vertex groups of sizes 1 and 2 over the mesh's three simulation vertices, one weighted
// group of two references. Byte lists are padded to 4 as the tag starts at a multiple of 16.
Tag RcnSubObj() {
  Fields f;
  f.U32(0).U32(2).U32(1).Zeros(8);
  f.U8(1).U8(2).Zeros(2);
  f.I32(0).I32(1).I32(2);
  f.U8(2).Zeros(3);
  f.U32(0).F32(0.5f).U32(1).F32(0.5f);
  return MakeTag(kTagRcnSubObj, f);
}

Tag Pattern(std::vector<Tag> stackEntries) {
  return MakeTag(kTagPattern, Fields().I32(3).Zeros(12),
                 {MakeTag(kTagStacks, {}, std::move(stackEntries))});
}

Tag Capsule(bool tapered, std::int32_t nameIndex, std::int32_t nodeIndex) {
  Fields f;
  f.I32(nameIndex).I32(nodeIndex);
  for (int i = 0; i < 8; ++i)
    f.F32(static_cast<float>(i) * 0.5f);
  if (tapered)
    f.F32(9.5f);
  f.U32(0xC0FFEE);
  return MakeTag(tapered ? kTagCapsuleTapered : kTagCapsuleStandard, f);
}

Tag Collisions() {
  return MakeTag(kTagCols, Fields().Zeros(16),
                 {MakeTag(kTagColPack, {}, {Capsule(false, 0, 1), Capsule(true, 1, 3)}),
                  MakeTag(kTagColPack, {}, {Capsule(false, 2, 9)}),  // node clamped to the last
                  MakeTag(kTagColPack)});
}

Tag ColIdTable() {
  return MakeTag(kTagColIdTbl, Fields().U32(2).Zeros(12), {StringTag("col_a"), StringTag("col_b")});
}

// +16 name index, vertex count, auxiliary word.
Tag SimLine(std::vector<Tag> children) {
  return MakeTag(kTagSimLine, Fields().I32(3).U32(3).U32(0), std::move(children));
}

// Entries {node, x, y, z, w}; z's low bits and a zero w make the look-ahead choose this layout.
Tag AssignNodeWide() {
  Fields f;
  f.U32(3);
  for (std::int32_t node = 1; node <= 3; ++node) {
    f.I32(node).F32(static_cast<float>(node) - 0.5f).F32(1).F32(0.1f).F32(0);
  }
  return MakeTag(kTagAssignNode, f.Zeros(8));
}

// Entries {x, y, z, node}; node 0 first keeps the look-ahead on this layout.
Tag AssignNodeNarrow() {
  Fields f;
  f.U32(3);
  f.F32(0).F32(1).F32(2).I32(0);
  f.F32(3).F32(4).F32(5).I32(2);
  f.F32(3).F32(4).F32(5).I32(2);
  return MakeTag(kTagAssignNode, f);
}

// Two lines over the three line nodes, the second slot given first.
Tag LineDef() {
  Fields f;
  f.U32(2).U32(1).I32(1).U32(2).U32(0).I32(0).U32(1).Zeros(8);
  return MakeTag(kTagLineDef, f);
}

Tag CopyNode(std::uint32_t index) {
  return MakeTag(kTagCopyNode, Fields().U32(0).U32(index).Zeros(8));
}

Tag Unknown(std::uint32_t type) {
  return MakeTag(type, Fields().U32(1).Zeros(12));
}

Tag VertexMesh() {
  return SimMesh(0, {AssignSubObj(1, 0, {AssignSubObjVtx({4, 5, 6})}), AssignSubObjVtx({7, 8}),
                     AssignSimVtx({10, 11, 12}), SimLinkSrc(3), OldVtxSave({1, 2, 3}),
                     ColVtx(80, 1), ColVtx(64, 2), ColVtx(112, 3)});
}

Tag SkinMesh() {
  return SimMesh(0, {AssignSubObj(1, 0), SimLinkSrc(2), Skin(), SkinCalc({1, 0, 1}),
                     SkinPaste({0, 1, 2}), SimLinkTarV1("cape")});
}

Tag ConstraintMesh() {
  return SimMesh(1, {AssignSubObj(0, 1), Force(), Link(kTagCtStdLink), Link(kTagCtBendLink),
                     Fixation(), StretchLink(), BendingStiffness(), Unknown(kTagCtLocalRange)});
}

Tag RcnMesh() {
  return SimMesh(0, {AssignSubObj(1, 0), AssignSimVtx({3, 4, 5}), Rcn({RcnSubObj()})});
}

// Three patterns: the stack entries of the second and third become Copy_Node tags, except the
// collision vertices; a replaced container takes its children with it.
Tag PatternMesh() {
  return SimMesh(
      0, {AssignSubObj(1, 0), AssignSimVtx({1, 2, 3}), Pattern({SkinPaste({1}), ColVtx(80, 4)}),
          Pattern({SkinPaste({2}), ColVtx(80, 5), AssignSubObj(1, 0, {AssignSubObjVtx({1})}),
                   Rcn({RcnSubObj()})}),
          Pattern({Force()}), MakeTag(kTagPattern, Fields().I32(0).Zeros(12), {SkinPaste({3})})});
}

// The assignment first, then the definition; and the other way round, which makes the
// definition decode the assignment on its own behalf.
Tag WideLine() {
  return SimLine({AssignNodeWide(), LineDef()});
}
Tag NarrowLine() {
  return SimLine({LineDef(), AssignNodeNarrow(), Pattern({SkinPaste({1})}), AssignSubObj(3, 2)});
}

}  // namespace

Bytes EverythingFile() {
  return BuildFile(
      Root({NodeTbl(kNodes), Tables(), Collisions(), ColIdTable(), VertexMesh(), SkinMesh(),
            ConstraintMesh(), RcnMesh(), PatternMesh(), WideLine(), NarrowLine(), Unknown(kTagBoxS),
            MakeTag(kTagColIdInfo, Fields().Zeros(4))}));
}

std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  auto add = [&files](std::string name, const Tag& root) {
    files.push_back(CorpusFile{std::move(name) + ".qvr", BuildFile(root)});
  };
  add("root_only", Root());
  add("tables",
      Root({NodeTbl(kNodes), Tables(), ColIdTable(), MakeTag(kTagColIdInfo, Fields().U32(5)),
            Unknown(kTagCtLocalRange), Unknown(kTagBoxS), Unknown(63), Unknown(200),
            StrTbl({"late"}), NodeTbl({"late"})}));
  add("collision", Root({NodeTbl(kNodes), Tables(), Collisions()}));
  add("vertex", Root({NodeTbl(kNodes), Tables(), VertexMesh()}));
  add("skin", Root({NodeTbl(kNodes), Tables(), SkinMesh()}));
  add("constraint", Root({NodeTbl(kNodes), Tables(), ConstraintMesh()}));
  add("rcn", Root({NodeTbl(kNodes), Tables(), RcnMesh()}));
  add("pattern", Root({NodeTbl(kNodes), Tables(), PatternMesh()}));
  add("line_wide", Root({NodeTbl(kNodes), Tables(), WideLine()}));
  add("line_narrow", Root({NodeTbl(kNodes), Tables(), NarrowLine()}));
  // A mesh inside a mesh, and tags of one kind twice under one mesh, which accumulate.
  add("nested",
      Root({NodeTbl(kNodes), Tables(),
            SimMesh(0, {AssignSubObj(1, 0), AssignSubObjVtx({1}), AssignSubObjVtx({2, 3}), Skin(),
                        Skin(), SkinCalc({3}), AssignSimVtx({1, 2, 3}), Rcn({}), Rcn({RcnSubObj()}),
                        Force(), Force(), SimMesh(1, {AssignSubObj(0, 1), Fixation()})})}));
  // Tags of mesh families outside every mesh.
  add("orphans", Root({NodeTbl(kNodes), Tables(), Skin(), Force(), AssignSubObj(0, 0),
                       Pattern({SkinPaste({1})}), LineDef(), AssignNodeNarrow(), ColVtx(80, 1)}));
  // A version-2 file: a collection and a copy entry, and the link target in its later layout.
  add("version2", Root({NodeTbl(kNodes), Tables(),
                        SimMesh(0, {MakeTag(kTagCollection, Fields().U32(0).U32(0).Zeros(8),
                                            {AssignSubObj(1, 0), SimLinkSrc(2), SimLinkTarV2(0),
                                             Pattern({CopyNode(11), ColVtx(80, 1)})})})}));
  // Version-2 link targets of several meshes, each sizing its empty skin from its vertex count.
  std::vector<Tag> linked = {NodeTbl(kNodes), Tables()};
  for (int i = 0; i < 8; ++i) {
    const Tag target = MakeTag(kTagSimLinkTar, Fields().I32(0).U32(0).U32(0).U32(0).Zeros(4));
    linked.push_back(SimMesh(0, {MakeTag(kTagCollection, Fields().Zeros(16), {target})}, 1u << 16));
  }
  add("version2_link_targets", Root(std::move(linked)));
  // Small files whose outputs pass the fuzz target's output limit or the nesting limit: every
  // StrTbl rebuilt from the whole table; every SimMesh_AssignSubObjVtx writing all of its
  // mesh's values; meshes nested so deep that their collections pass the reader's limit.
  std::vector<Tag> tables = {StrTbl(std::vector<std::string>(64, "a string of some length"))};
  for (int i = 0; i < 600; ++i) {
    tables.push_back(MakeTag(kTagStrTbl).TotalSize(16));
  }
  add("limit_tables", Root(std::move(tables)));
  std::vector<Tag> lists = {AssignSubObj(1, 0),
                            AssignSubObjVtx(std::vector<std::int32_t>(1024, 7))};
  for (int i = 0; i < 300; ++i) {
    lists.push_back(AssignSubObjVtx({}));
  }
  add("limit_lists", Root({Tables(), SimMesh(0, std::move(lists))}));
  Tag nested = SimMesh(0, {});
  for (int i = 0; i < 300; ++i) {
    nested = SimMesh(0, {std::move(nested)});
  }
  add("limit_depth", Root({Tables(), std::move(nested)}));
  // Long names that many small entries refer to: line nodes, lines, capsules and meshes.
  const std::string longName(2000, 'n');
  Fields assignments;
  assignments.U32(8);
  for (int i = 0; i < 8; ++i) {
    assignments.F32(1).F32(static_cast<float>(i)).F32(0).I32(1);  // x != 0: narrow
  }
  std::vector<Tag> capsules;
  for (int i = 0; i < 8; ++i) {
    capsules.push_back(Capsule(false, 1, 1));
  }
  add("long_names",
      Root({NodeTbl({"root", longName}), StrTbl({"cape", longName, "Line", "sleeve"}),
            SimLine({MakeTag(kTagAssignNode, assignments), LineDef()}),
            MakeTag(kTagCols, Fields().Zeros(16), {MakeTag(kTagColPack, {}, std::move(capsules))}),
            SimMesh(1, {}), SimMesh(1, {}), SimMesh(1, {})}));
  files.push_back(CorpusFile{"everything.qvr", EverythingFile()});
  return files;
}

namespace {

const std::vector<std::string> kHostileNodes = {"root", "spine", "arm"};
const std::vector<std::string> kHostileStrings = {"cape", "body", "Line", "line"};

Bytes InMesh(const Tag& tag) {
  return BuildFile(
      Root({NodeTbl(kHostileNodes), StrTbl(kHostileStrings),
            MakeTag(kTagSimMesh, Fields().I32(0).U32(4).U32(0).U32(0).U32(0),
                    {MakeTag(kTagAssignSubObj, Fields().I32(1).I32(0).Zeros(8)), tag})}));
}

Bytes InLine(std::vector<Tag> children) {
  return BuildFile(
      Root({NodeTbl(kHostileNodes), StrTbl(kHostileStrings),
            MakeTag(kTagSimLine, Fields().I32(3).U32(3).U32(0), std::move(children))}));
}

Tag NarrowAssignNode(std::uint32_t count) {
  return MakeTag(kTagAssignNode,
                 Fields().U32(count).F32(0).F32(1).F32(2).I32(0).F32(3).F32(4).F32(5).I32(1));
}

// A table tag whose String children, as the table walk finds them from +32, claim a total size
// below their header; the reader finds the real children at +64.
Tag TableWithShrunkChild(std::uint32_t type) {
  Fields own;
  own.U32(3).Zeros(12);
  own.U32(kTagString).U32(32).U32(0).U32(0).Text("x").Zeros(14);
  Tag table = MakeTag(type, own, {StringTag("a"), StringTag("b"), StringTag("c")});
  table.Size(64);
  return table;
}

}  // namespace

Bytes StringTableFanOut(std::size_t strings, std::size_t copies) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < strings; ++i) {
    texts.push_back("s" + std::to_string(i));
  }
  std::vector<Tag> children = {StrTbl(texts)};
  for (std::size_t i = 0; i < copies; ++i) {
    children.push_back(MakeTag(kTagStrTbl).TotalSize(16));
  }
  return BuildFile(Root(std::move(children)));
}

std::vector<CorpusFile> RegressionFiles() {
  const std::uint32_t kHuge = 0xFFFFFFFFu;
  Tag selfChild = MakeTag(kTagCols, {}, {MakeTag(kTagCols)});
  selfChild.Size(0);
  Fields slots;
  slots.U32(1).U32(1).U32(0x7FFFFFFFu).Zeros(8).Vec4(0, 0, 0, 0).Vec4(0, 0, 0, 0).I32(0);
  slots.U16(1).U16(0).F32(1);
  const Tag version2Target =
      MakeTag(kTagSimLinkTar, Fields().I32(0).U32(0).U32(1).U32(0).Zeros(4).I32(5));
  const Tag hugeMesh =
      MakeTag(kTagSimMesh, Fields().I32(0).U32(kHuge).U32(0).U32(0).U32(0),
              {MakeTag(kTagAssignSubObj, Fields().I32(1).I32(0).Zeros(8)),
               MakeTag(kTagCollection, Fields().Zeros(16),
                       {MakeTag(kTagSimLinkSrc, Fields().U32(1).Zeros(16).U16(0).U16(0).I32(0)),
                        version2Target})});
  std::vector<CorpusFile> files = {
      {"LineDefCount", InLine({NarrowAssignNode(2),
                               MakeTag(kTagLineDef, Fields().U32(kHuge).U32(0).I32(0).U32(1))})},
      {"AssignNodeCount", InLine({NarrowAssignNode(kHuge)})},
      {"SkinVertexCount", InMesh(MakeTag(kTagSkin, Fields().U32(1).U32(kHuge).U32(1).Zeros(8)))},
      {"SkinNodeCount", InMesh(MakeTag(kTagSkin, Fields().U32(kHuge).U32(0).U32(0).Zeros(8)))},
      // Slots per vertex as large as a signed count goes: the first is read, the rest skipped.
      {"SkinSlotCount", InMesh(MakeTag(kTagSkin, slots))},
      // A version-2 file whose link target sizes a mesh of 2^32 - 1 vertices.
      {"Version2LinkTargetOfAHugeMesh",
       BuildFile(Root({NodeTbl(kHostileNodes), StrTbl(kHostileStrings), hugeMesh}))},
      {"StrTblChildSmallerThanItsHeader",
       BuildFile(Root({TableWithShrunkChild(kTagStrTbl), StrTbl(kHostileStrings)}))},
      {"NodeTblChildSmallerThanItsHeader",
       BuildFile(Root({TableWithShrunkChild(kTagNodeTbl), StrTbl(kHostileStrings)}))},
      {"ColIDTblChildSmallerThanItsHeader",
       BuildFile(Root({StrTbl(kHostileStrings), TableWithShrunkChild(kTagColIdTbl)}))},
      // 8 KiB asking for 2 MiB of String tags.
      {"StringTablesRebuiltBeyondAnyOutput", StringTableFanOut(64, 1024)},
      {"DeepNesting", DeepNestingFile(600)},
      {"ContainerThatIsItsOwnChild", BuildFile(Root({selfChild}))},
      // A StrTbl inside the NodeTbl, counted among its nodes: its table names the mesh, but
      // the output writes it as a node's String and holds no string table, so the mesh is
      // written without a name rather than with a position in a table it lacks.
      {"StrTblAmongTheNodes",
       BuildFile(Root({TableHolding(NodeTbl(kHostileNodes), StrTbl(kHostileStrings)),
                       MakeTag(kTagSimMesh, Fields().I32(0).U32(4).U32(0).U32(0).U32(0),
                               {MakeTag(kTagAssignSubObj, Fields().I32(1).I32(0).Zeros(8))})}))},
      // The same for the node table inside the StrTbl: the skin's nodes are written as none.
      {"NodeTblAmongTheStrings",
       BuildFile(
           Root({TableHolding(StrTbl(kHostileStrings), NodeTbl(kHostileNodes)),
                 MakeTag(kTagSimMesh, Fields().I32(0).U32(2).U32(0).U32(0).U32(0), {Skin()})}))},
      // A file without a mesh whose capsule names a node, or a string, of a table nested in the
      // other one: the output holds no such table and writes the position as -1. Without a mesh
      // it reads as version 1, where a capsule without a node or a name does not read, so its
      // JSON form (the input's) must not build.
      {"CapsuleOfANodeTableNestedInTheStrings",
       BuildFile(Root({TableHolding(StrTbl(kHostileStrings), NodeTbl(kHostileNodes)),
                       Capsule(true, 1, 0)}))},
      {"CapsuleOfAStringTableNestedInTheNodes",
       BuildFile(Root({TableHolding(NodeTbl(kHostileNodes), StrTbl(kHostileStrings)),
                       Capsule(false, 0, 0)}))},
      // The last tag of the file: a ColIDTbl whose last child is of a type the converter does
      // not know. It becomes a bare header, and the output, which holds no mesh, no longer
      // reads as version 1: the text of that child would lie past the end of the file.
      {"ColIDTblEndingInATagOfAnUnknownType",
       BuildFile(Root({MakeTag(kTagColIdTbl, Fields().U32(2).Zeros(12),
                               {StringTag("a"), MakeTag(100, Fields().U32(0).Text("b"))})}))},
  };
  for (CorpusFile& file : files) {
    file.name += ".qvr";
  }
  return files;
}

Bytes RegressionFile(const std::string& name) {
  for (const CorpusFile& file : RegressionFiles()) {
    if (file.name == name + ".qvr") {
      return file.bytes;
    }
  }
  throw std::invalid_argument("no regression file " + name);
}

std::string FuzzDictionary() {
  std::string dictionary = "# Tag type words, little-endian u32, and values that steer decoding.\n";
  char line[96];
  for (std::uint32_t type = 0; type < kTagTypes.size(); ++type) {
    const std::string name =
        TagName(type).empty() ? "type_" + std::to_string(type) : std::string(TagName(type));
    std::snprintf(line, sizeof line, "%s=\"\\x%02X\\x00\\x00\\x00\"\n", name.c_str(), type);
    dictionary += line;
  }
  dictionary +=
      "zero=\"\\x00\\x00\\x00\\x00\"\n"
      "all_ones=\"\\xFF\\xFF\\xFF\\xFF\"\n"
      "high_bit=\"\\x00\\x00\\x00\\x80\"\n"
      "one_f32=\"\\x00\\x00\\x80\\x3F\"\n"
      "size_12=\"\\x0C\\x00\\x00\\x00\"\n"
      "size_16=\"\\x10\\x00\\x00\\x00\"\n"
      "size_32=\"\\x20\\x00\\x00\\x00\"\n"
      "size_80=\"\\x50\\x00\\x00\\x00\"\n";
  return dictionary;
}

}  // namespace qvrtest
