#include "corpus_files.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "format/tag_types.h"
#include "support/fixtures.h"

namespace qvrtest {
namespace {

// The string and node tables every mesh below refers to: "cape" is the mesh the link tags name.
const std::vector<std::string> kStrings = {"cape", "body", "Line", "sleeve"};
const std::vector<std::string> kNodes = {"root", "spine", "arm", "hand"};

Tag Tables() {
  return StrTbl(kStrings);
}

Tag Mesh(std::int32_t nameIndex, std::vector<Tag> children, std::uint32_t vertexCount = 4) {
  return SimMesh(
      {.nameIndex = nameIndex, .vertexCount = vertexCount, .auxValue = 7, .flag0 = 1, .flag1 = 9},
      std::move(children));
}

Tag LinkSources(std::uint32_t count) {
  std::vector<LinkSource> sources;
  for (std::uint32_t i = 0; i < count; ++i) {
    sources.push_back({static_cast<std::uint16_t>(i), 0x8001, -5});
  }
  return SimLinkSrc(sources);
}

// Up to three vertices, padded as if there were three.
Tag SavedVertices(const std::vector<std::int32_t>& vertices) {
  return OldVtxSave(vertices).Pad(vertices.size() % 4 == 3 ? 0 : 4 * (3 - vertices.size() % 4));
}

// Two vertices of two slots over two of the node table's nodes.
Tag TwoVertexSkin() {
  return Skin({.nodeReferences = {1, 2},
               .vectorsA = {FloatVec(1, 2, 3, 1), FloatVec(4, 5, 6, 1)},
               .vectorsB = {FloatVec(0, 0, 1, 0), FloatVec(0, 1, 0, 0)},
               .slotsPerVertex = 2,
               .slots = {{{2, 0, 0.5f}, {2, 1, 0.5f}}, {{1, 1, 1.0f}, {0, 0, 0.0f}}}});
}

const LinkTargetLists kVersion1Links{.sources = {0},
                                     .targets = {0, 1},
                                     .weightsPerVertex = 1,
                                     .weights = {{1, 0, 1.0f}, {1, 1, 0.75f}}};
const LinkTargetLists kVersion2Links{
    .sources = {0}, .targets = {3}, .weightsPerVertex = 1, .weights = {{1, 2, 0.25f}}};

Tag ThreeEntryForce() {
  return Force({.values = FloatVec(0.5f, -1, 0, 2),
                .entries = {{0, FloatBits(0.1f)}, {1, FloatBits(0.2f)}, {3, FloatBits(0.3f)}}});
}

Tag Link(std::uint32_t type) {
  return CtLink(type, {.headerParam = 5,
                       .entries = {{0, 1, FloatBits(0.5f), FloatBits(1.5f), FloatBits(2.5f)},
                                   {2, 3, FloatBits(-0.5f), FloatBits(-1.5f), FloatBits(-2.5f)}}});
}

Tag Fixation() {
  return CtFixation({{0, FloatBits(1)}, {2, FloatBits(0.5f)}, {0x10001, FloatBits(0.25f)}}).Pad(4);
}

Tag StretchLink() {
  return CtStretchLink({{0x10000, 2, FloatBits(0.5f), FloatBits(0.75f)}});
}

Tag Stiffness() {
  return BendingStiffness({.headerParam = 3, .entries = {{1, 2, 0xDEADBEEF, FloatVec(1, 2, 3, 4)}}})
      .Pad(8);
}

// A fixed part of `fixedPart` bytes, then one entry and two indices.
Tag Group(std::uint32_t fixedPart, std::uint32_t wordAt12) {
  return ColVtx({.wordAt12 = wordAt12,
                 .wordAt48 = 11,
                 .wordAt60 = 12,
                 .fixedPart = fixedPart,
                 .entries = {{0, 1, FloatBits(0.5f), FloatBits(0.25f)}},
                 .indices = {2, 3}});
}

Tag RcnValues(std::vector<Tag> children) {
  return Rcn({1, 2, 3, 4}, std::move(children));
}

// Two vertex groups of sizes 1 and 2 over the mesh's three simulation vertices, one weighted
// group of two references. Byte lists are padded to 4 as the tag starts at a multiple of 16.
Tag RcnGroups() {
  return RcnSubObj({.groupSizes = {1, 2},
                    .references = {0, 1, 2},
                    .weightGroupSizes = {2},
                    .weights = {{0, 0.5f}, {1, 0.5f}}});
}

Tag Shape(bool tapered, std::int32_t nameIndex, std::int32_t nodeIndex) {
  CapsuleFields capsule{.type = tapered ? kTagCapsuleTapered : kTagCapsuleStandard,
                        .nameIndex = nameIndex,
                        .nodeIndex = nodeIndex,
                        .extraParam = 9.5f,
                        .trailingWord = 0xC0FFEE};
  for (int i = 0; i < 8; ++i) {
    capsule.params[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f;
  }
  return Capsule(capsule);
}

Tag Collisions() {
  return Cols({ColPack({Shape(false, 0, 1), Shape(true, 1, 3)}),
               ColPack({Shape(false, 2, 9)}),  // node clamped to the last
               ColPack({})})
      .Pad(16);
}

Tag ColIdTable() {
  return ColIdTbl({"col_a", "col_b"});
}

Tag Line(std::vector<Tag> children) {
  return SimLine({.nameIndex = 3, .vertexCount = 3}, std::move(children));
}

// Entries {node, x, y, z, w}; z's low bits and a zero w make the look-ahead choose this layout.
Tag WideAssignment() {
  std::vector<WideNode> nodes;
  for (std::int32_t node = 1; node <= 3; ++node) {
    nodes.push_back({node, FloatBits(static_cast<float>(node) - 0.5f), FloatBits(1),
                     FloatBits(0.1f), FloatBits(0)});
  }
  return AssignNodeWide(nodes).Pad(8);
}

// Entries {x, y, z, node}; node 0 first keeps the look-ahead on this layout.
Tag NarrowAssignment() {
  const NarrowNode second{FloatBits(3), FloatBits(4), FloatBits(5), 2};
  return AssignNodeNarrow({{FloatBits(0), FloatBits(1), FloatBits(2), 0}, second, second});
}

// Two lines over the three line nodes, the second slot given first.
Tag Lines() {
  return LineDef({{1, 1, 2}, {0, 0, 1}}).Pad(8);
}

Tag Unknown(std::uint32_t type) {
  return MakeTag(type, Fields().U32(1).Zeros(12));
}

Tag VertexMesh() {
  return Mesh(0, {AssignSubObj(1, 0, {AssignSubObjVtx({4, 5, 6})}), AssignSubObjVtx({7, 8}),
                  AssignSimVtx({10, 11, 12}, {.entryWord = 0xAAAA}), LinkSources(3),
                  SavedVertices({1, 2, 3}), Group(80, 1), Group(64, 2), Group(112, 3)});
}

Tag SkinMesh() {
  return Mesh(0, {AssignSubObj(1, 0), LinkSources(2), TwoVertexSkin(), SkinCalc({1, 0, 1}),
                  SkinPaste({0, 1, 2}), SimLinkTarV1("cape", kVersion1Links)});
}

Tag ConstraintMesh() {
  return Mesh(1, {AssignSubObj(0, 1), ThreeEntryForce(), Link(kTagCtStdLink), Link(kTagCtBendLink),
                  Fixation(), StretchLink(), Stiffness(), Unknown(kTagCtLocalRange)});
}

Tag RcnMesh() {
  return Mesh(0, {AssignSubObj(1, 0), AssignSimVtx({3, 4, 5}, {.entryWord = 0xAAAA}),
                  RcnValues({RcnGroups()})});
}

// Three patterns: the stack entries of the second and third become Copy_Node tags, except the
// collision vertices; a replaced container takes its children with it.
Tag PatternMesh() {
  return Mesh(0, {AssignSubObj(1, 0), AssignSimVtx({1, 2, 3}, {.entryWord = 0xAAAA}),
                  Pattern({SkinPaste({1}), Group(80, 4)}),
                  Pattern({SkinPaste({2}), Group(80, 5), AssignSubObj(1, 0, {AssignSubObjVtx({1})}),
                           RcnValues({RcnGroups()})}),
                  Pattern({ThreeEntryForce()}),
                  MakeTag(kTagPattern, Fields().I32(0).Zeros(12), {SkinPaste({3})})});
}

// The assignment first, then the definition; and the other way round, which makes the
// definition decode the assignment on its own behalf.
Tag WideLine() {
  return Line({WideAssignment(), Lines()});
}
Tag NarrowLine() {
  return Line({Lines(), NarrowAssignment(), Pattern({SkinPaste({1})}), AssignSubObj(3, 2)});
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
  add("nested", Root({NodeTbl(kNodes), Tables(),
                      Mesh(0, {AssignSubObj(1, 0), AssignSubObjVtx({1}), AssignSubObjVtx({2, 3}),
                               TwoVertexSkin(), TwoVertexSkin(), SkinCalc({3}),
                               AssignSimVtx({1, 2, 3}, {.entryWord = 0xAAAA}), RcnValues({}),
                               RcnValues({RcnGroups()}), ThreeEntryForce(), ThreeEntryForce(),
                               Mesh(1, {AssignSubObj(0, 1), Fixation()})})}));
  // Tags of mesh families outside every mesh.
  add("orphans",
      Root({NodeTbl(kNodes), Tables(), TwoVertexSkin(), ThreeEntryForce(), AssignSubObj(0, 0),
            Pattern({SkinPaste({1})}), Lines(), NarrowAssignment(), Group(80, 1)}));
  // A version-2 file: a collection and a copy entry, and the link target in its later layout.
  add("version2",
      Root(
          {NodeTbl(kNodes), Tables(),
           Mesh(0, {Collection({AssignSubObj(1, 0), LinkSources(2), SimLinkTarV2(0, kVersion2Links),
                                Pattern({CopyNode(11), Group(80, 1)})})})}));
  // Version-2 link targets of several meshes, each sizing its empty skin from its vertex count.
  std::vector<Tag> linked = {NodeTbl(kNodes), Tables()};
  for (int i = 0; i < 8; ++i) {
    linked.push_back(Mesh(0, {Collection({SimLinkTarV2(0, {})})}, 1u << 16));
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
  add("limit_lists", Root({Tables(), Mesh(0, std::move(lists))}));
  Tag nested = Mesh(0, {});
  for (int i = 0; i < 300; ++i) {
    nested = Mesh(0, {std::move(nested)});
  }
  add("limit_depth", Root({Tables(), std::move(nested)}));
  // Long names that many small entries refer to: line nodes, lines, capsules and meshes.
  const std::string longName(2000, 'n');
  std::vector<NarrowNode> assignments;
  for (int i = 0; i < 8; ++i) {
    // x != 0: narrow
    assignments.push_back({FloatBits(1), FloatBits(static_cast<float>(i)), FloatBits(0), 1});
  }
  std::vector<Tag> capsules;
  for (int i = 0; i < 8; ++i) {
    capsules.push_back(Shape(false, 1, 1));
  }
  add("long_names",
      Root({NodeTbl({"root", longName}), StrTbl({"cape", longName, "Line", "sleeve"}),
            Line({AssignNodeNarrow(assignments), Lines()}),
            Cols({ColPack(std::move(capsules))}).Pad(16), Mesh(1, {}), Mesh(1, {}), Mesh(1, {})}));
  files.push_back(CorpusFile{"everything.qvr", EverythingFile()});
  return files;
}

namespace {

const std::vector<std::string> kHostileNodes = {"root", "spine", "arm"};
const std::vector<std::string> kHostileStrings = {"cape", "body", "Line", "line"};

Bytes InMesh(const Tag& tag) {
  return BuildFile(Root(
      {NodeTbl(kHostileNodes), StrTbl(kHostileStrings), SimMesh({}, {AssignSubObj(1, 0), tag})}));
}

Bytes InLine(std::vector<Tag> children) {
  return BuildFile(Root({NodeTbl(kHostileNodes), StrTbl(kHostileStrings),
                         SimLine({.nameIndex = 3, .vertexCount = 3}, std::move(children))}));
}

// Two narrow nodes under a count that may say otherwise.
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
  Tag selfChild = Cols({Cols({})});
  selfChild.Size(0);
  Fields slots;
  slots.U32(1).U32(1).U32(0x7FFFFFFFu).Zeros(8).Vec4(0, 0, 0, 0).Vec4(0, 0, 0, 0).I32(0);
  slots.U16(1).U16(0).F32(1);
  const Tag hugeMesh =
      SimMesh({.vertexCount = kHuge},
              {AssignSubObj(1, 0),
               Collection({SimLinkSrc({{0, 0, 0}}), SimLinkTarV2(0, {.targets = {5}})})});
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
                       SimMesh({}, {AssignSubObj(1, 0)})}))},
      // The same for the node table inside the StrTbl: the skin's nodes are written as none.
      {"NodeTblAmongTheStrings",
       BuildFile(Root({TableHolding(StrTbl(kHostileStrings), NodeTbl(kHostileNodes)),
                       SimMesh({.vertexCount = 2}, {TwoVertexSkin()})}))},
      // A file without a mesh whose capsule names a node, or a string, of a table nested in the
      // other one: the output holds no such table and writes the position as -1. Without a mesh
      // it reads as version 1, where a capsule without a node or a name does not read, so its
      // JSON form (the input's) must not build.
      {"CapsuleOfANodeTableNestedInTheStrings",
       BuildFile(Root(
           {TableHolding(StrTbl(kHostileStrings), NodeTbl(kHostileNodes)), Shape(true, 1, 0)}))},
      {"CapsuleOfAStringTableNestedInTheNodes",
       BuildFile(Root(
           {TableHolding(NodeTbl(kHostileNodes), StrTbl(kHostileStrings)), Shape(false, 0, 0)}))},
      // The last tag of the file: a ColIDTbl whose last child is of a type the converter does
      // not know. It becomes a bare header, and the output, which holds no mesh, no longer
      // reads as version 1: the text of that child would lie past the end of the file.
      {"ColIDTblEndingInATagOfAnUnknownType",
       BuildFile(Root({TableHolding(ColIdTbl({"a"}), MakeTag(100, Fields().U32(0).Text("b")))}))},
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
