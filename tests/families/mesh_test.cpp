/*
 * Follows a line's data through conversion: AssignNode tags become the line's node list, LineDef
 * entries pick ranges from that list, and writing turns names and positions back into indices.
 * Some tests load a file and inspect the line's record, others convert it and compare the walked
 * output, and malformed input is expected to throw. The lookup by name and position is also tested
 * alone, with CFloatKeyIndex held to the answers of FindNodeIndexExact. Coordinates are 32-bit
 * patterns, so a plain 1 in a fixture is the bit pattern 1, not 1.0f.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "document/cloth_document.h"
#include "encoding/float_key_index.h"
#include "format/checked.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/lookups.h"
#include "support/named_fields.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00123;
constexpr std::uint32_t kNegativeZero = 0x80000000;

// A written line: its slot, its first and its last node.
Bytes LineRow(std::uint32_t slot, std::int32_t first, std::int32_t last) {
  return Fields().U32(slot).I32(first).I32(last);
}

// LineFile puts the node table and the string table first, so the line is the root's third child.
// Keep the loaded document alive for as long as the returned reference is used.
const StSimMesh& LineRecord(Loaded& loaded) {
  return *loaded.root().Children()[2].simMesh;
}

TEST(AssignNodeTest, LayoutsAreToldApartByTheLookAhead) {
  struct Case {
    const char* name;
    Tag tag;
    std::vector<StVec4> coords;
    std::vector<std::string> names;
  };
  const float pi = 3.14159274f;  // low half of its pattern is set
  // Offsets count from the tag's start: 12 header bytes and a 4-byte count put the first entry at
  // +16. A narrow entry has its node at +28 and the next entry's x at +32; a wide one has z and w
  // there. Only low bits at +28 together with zero at +32 mean wide, so the first two cases each
  // meet one half: node 0 then zero, and node 1 then 7.
  const std::vector<Case> cases = {
      {"narrow, node 0 at +28",
       AssignNodeNarrow({{1, 2, 3, 0}, {0, 5, 6, 2}}),
       {{1, 2, 3, 0}, {0, 5, 6, 0}},
       {"a", "c"}},
      {"narrow, second x not zero",
       AssignNodeNarrow({{1, 2, 3, 1}, {7, 5, 6, 2}}),
       {{1, 2, 3, 0}, {7, 5, 6, 0}},
       {"b", "c"}},
      {"wide: +28 has low bits and +32 is zero",
       AssignNodeWide({{2, FloatBits(1), FloatBits(2), FloatBits(pi), 0},
                       {0, kNaNBits, kNegativeZero, FloatBits(pi), FloatBits(9)}}),
       {{std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(2.0f),
         std::bit_cast<std::uint32_t>(pi), 0},
        {kNaNBits, kNegativeZero, std::bit_cast<std::uint32_t>(pi),
         std::bit_cast<std::uint32_t>(9.0f)}},
       {"c", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = LoadDocument(LineFile({c.tag}));
    const StSimMesh& line = LineRecord(*loaded);
    EXPECT_EQ(line.Lines().lineNodes.size(), c.coords.size());
    // Stops at the shorter list, so a wrong count is reported above without reading past either
    // end.
    for (std::size_t i = 0; i < std::min(c.coords.size(), line.Lines().lineNodes.size()); ++i) {
      EXPECT_EQ(line.Lines().lineNodes[i].name, c.names[i]);
      EXPECT_EQ(line.Lines().lineNodes[i].coords.x, c.coords[i].x);
      EXPECT_EQ(line.Lines().lineNodes[i].coords.y, c.coords[i].y);
      EXPECT_EQ(line.Lines().lineNodes[i].coords.z, c.coords[i].z);
      EXPECT_EQ(line.Lines().lineNodes[i].coords.w, c.coords[i].w);
    }
  }
}

TEST(AssignNodeTest, IsWrittenNarrowWithNodesFoundByName) {
  // Node names repeat, so the written index is the first table entry of the name.
  const Tag wide = AssignNodeWide({{2, kNaNBits, kNegativeZero, 0x40490FDB, 0}});
  // Node index 2 is the second "a", so an index copied from the input would show as 2 instead of
  // 0. Writing also drops w: 16 header bytes and one 16-byte entry give the expected total of 32.
  const Converted result = Convert(LineFile({wide}, {.nodes = {"a", "b", "a"}}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root),
            "Root(NodeTbl(String,String,String),StrTbl(String),"
            "SimLine(SimMesh_Collection(SimLine_AssignNode)))");
  EXPECT_TRUE(
      SameBytes(TagsOfType(root, kTagAssignNode).at(0)->own,
                NamedFields()
                    .Header(kTagAssignNode, 16, 32)
                    .U32("node count", 1)
                    .Row("node 0 {x, y, z}",
                         Fields().F32Bits(kNaNBits).F32Bits(kNegativeZero).F32Bits(0x40490FDB))
                    .I32("node 0's node: the first \"a\"", 0)));
}

TEST(AssignNodeTest, LookAheadBeyondTheFileChoosesNarrow) {
  // One narrow entry as the file's last bytes: +28 holds node 1, +32 lies beyond the image.
  const Bytes file = LineFile({AssignNodeNarrow({{1, 2, 3, 1}})});
  auto loaded = LoadDocument(file);
  ASSERT_EQ(LineRecord(*loaded).Lines().lineNodes.size(), 1u);
  EXPECT_EQ(LineRecord(*loaded).Lines().lineNodes[0].name, "b");
  // Only z tells the layouts apart here. Read as wide, the word 1 at +16 would be the node index
  // and also give "b", but z would be the 1 at +28.
  EXPECT_EQ(LineRecord(*loaded).Lines().lineNodes[0].coords.z, 3u);
}

TEST(AssignNodeTest, FailuresEndTheFile) {
  // The default table holds a, b and c, so 3 is the first index past its end.
  const std::vector<std::pair<const char*, Tag>> cases = {
      {"node index past the table", AssignNodeNarrow({{1, 2, 3, 3}})},
      {"negative node index", AssignNodeNarrow({{1, 2, 3, -1}})},
  };
  for (const auto& [name, tag] : cases) {
    EXPECT_TRUE(Convert(LineFile({tag})).threw) << name;
  }
}

TEST(AssignNodeTest, IsDecodedOnceWhereverItStands) {
  const Tag assign = AssignNodeNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  const Tag def = LineDef({{0, 0, 1}});
  // A definition that stands first needs the nodes already, so its decoding brings in the
  // assignment, which must not be added again on its own turn; that would give 4 nodes instead of
  // 2. In the third list a second assignment follows and adds nothing either.
  for (const auto& children : {std::vector<Tag>{assign, def}, std::vector<Tag>{def, assign},
                               std::vector<Tag>{def, assign, AssignNodeNarrow({{7, 8, 9, 2}})}}) {
    auto loaded = LoadDocument(LineFile(children));
    const StSimMesh& line = LineRecord(*loaded);
    EXPECT_EQ(line.Lines().lineNodes.size(), 2u);
    EXPECT_TRUE(line.Lines().lineNodes.size() >= 2 && line.Lines().lineNodes[1].name == "b");
    EXPECT_EQ(line.Lines().lines.size(), 1u);
    EXPECT_TRUE(!line.Lines().lines.empty() && line.Lines().lines[0].nodes.back().name == "b");
  }
}

TEST(LineDefTest, AssignmentBelowAnotherChildNeedsThatChildsRecord) {
  // A holder decoded before the definition has the line's record, and so has its assignment.
  const Tag holder = Cols({AssignNodeNarrow({{1, 2, 3, 2}})});
  auto loaded = LoadDocument(LineFile({holder, LineDef({{0, 0, 0}})}));
  ASSERT_EQ(LineRecord(*loaded).Lines().lines.size(), 1u);
  EXPECT_EQ(LineRecord(*loaded).Lines().lines[0].nodes.front().name, "c");
  // After the definition, the holder has no record yet when the assignment is found, so the
  // assignment is skipped there and the definition finds no nodes.
  EXPECT_THROW(LoadDocument(LineFile({LineDef({{0, 0, 0}}), holder})), std::out_of_range);
}

TEST(LineDefTest, SameSlotTwiceKeepsTheLaterEntry) {
  const Tag assign = AssignNodeNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  // Two entries make two slots, 0 and 1, but both entries name slot 1. The range 0 to 1 replaces 0
  // to 0, and slot 0 is left without nodes. Loading accepts that; converting a file with such a
  // slot fails.
  auto loaded = LoadDocument(LineFile({assign, LineDef({{1, 0, 0}, {1, 0, 1}})}));
  const StSimMesh& line = LineRecord(*loaded);
  ASSERT_EQ(line.Lines().lines.size(), 2u);
  EXPECT_EQ(line.Lines().lines[1].lastNode, 1);
  EXPECT_TRUE(line.Lines().lines[0].nodes.empty());
}

TEST(LineDefTest, WritesSlotsInOrderWithNodesRecomputed) {
  // Nodes: a@(1) b@(2) a@(3) a@(-0.0) a@(NaN). A line is written by its first node's name
  // and its last node's name and position.
  const Tag assign = AssignNodeNarrow({{FloatBits(1.0f), 0, 0, 0},
                                       {FloatBits(2.0f), 0, 0, 1},
                                       {FloatBits(3.0f), 0, 0, 0},
                                       {0, 0, 0, 0},
                                       {kNegativeZero, 0, 0, 0},
                                       {kNaNBits, 0, 0, 0}});
  // The entries come in slot order 3, 1, 0, 2 and are written 0 to 3. Nodes 3 and 4 are both "a",
  // at +0.0 and -0.0, so slot 2, which ends at node 4, is written with last node 3. Slot 3 still
  // gets first node 0, since the first node is looked up by name alone.
  const Tag def = LineDef({
      {3, 5, 5},  // NaN position: no node equals it
      {1, 2, 2},  // a@3: first by name is 0, last by position is 2
      {0, 0, 1},
      {2, 4, 4},  // a@-0.0 equals a@0.0, the earlier one
  });
  const Converted result = Convert(LineFile({assign, def}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& written = *TagsOfType(root, kTagLineDef).at(0);
  EXPECT_TRUE(SameBytes(written.own, NamedFields()
                                         .Header(kTagLineDef, 16, 64)
                                         .U32("line count", 4)
                                         .Row("slot 0 {slot, first, last}", LineRow(0, 0, 1))
                                         .Row("slot 1", LineRow(1, 0, 2))
                                         .Row("slot 2", LineRow(2, 0, 3))
                                         .Row("slot 3: no last node", LineRow(3, 0, -1))));
}

TEST(LineDefTest, EverySlotMustHoldNodes) {
  const Tag assign = AssignNodeNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  struct Case {
    const char* name;
    std::vector<Tag> children;
  };
  // In the first case both entries name slot 0, so slot 1 stays empty. The range 1 to 0 selects no
  // nodes. In the last case a single entry leaves 0 as the only valid slot.
  const std::vector<Case> cases = {
      {"a slot left empty", {assign, LineDef({{0, 0, 1}, {0, 1, 1}})}},
      {"first after last", {assign, LineDef({{0, 1, 0}})}},
      {"last node past the assignment", {assign, LineDef({{0, 0, 2}})}},
      {"no assignment at all", {LineDef({{0, 0, 0}})}},
      {"slot not below the count", {assign, LineDef({{1, 0, 0}})}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Convert(LineFile(c.children)).threw) << c.name;
  }
  // An empty definition is fine without an assignment.
  const Converted empty = Convert(LineFile({LineDef({})}));
  ASSERT_EQ(empty.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(empty.output);
  EXPECT_TRUE(SameBytes(TagsOfType(root, kTagLineDef).at(0)->own,
                        NamedFields().Header(kTagLineDef, 16, 16).U32("line count", 0)));
}

TEST(LineDefTest, EveryDefinitionOfALineWritesTheLastOne) {
  const Tag assign = AssignNodeNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  // Both definitions fill one set of slots. The first sets slot 1 to nodes 0 to 1 and slot 0 to
  // node 1; the second sets slot 1 twice and leaves it at node 0. Both tags are written from that
  // final state, so neither keeps its own entries.
  const Converted result =
      Convert(LineFile({assign, LineDef({{1, 0, 1}, {0, 1, 1}}), LineDef({{1, 1, 1}, {1, 0, 0}})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const auto written = TagsOfType(root, kTagLineDef);
  ASSERT_EQ(written.size(), 2u);
  // Slot 0 is still the first definition's; slot 1 the second definition's later entry.
  const NamedFields expected = NamedFields()
                                   .Header(kTagLineDef, 16, 48)
                                   .U32("line count", 2)
                                   .Row("slot 0 {slot, first, last}", LineRow(0, 1, 1))
                                   .Row("slot 1", LineRow(1, 0, 0))
                                   .Zeros("padding", 8);
  EXPECT_TRUE(SameBytes(written[0]->own, expected));
  EXPECT_TRUE(SameBytes(written[1]->own, expected));
}

TEST(LineDefTest, LongLinesKeepOnlyTheirEnds) {
  std::vector<NarrowNode> entries;
  for (std::int32_t i = 0; i < 50; ++i) {
    entries.push_back({static_cast<std::uint32_t>(i), 0, 0, i % 3});
  }
  auto loaded = LoadDocument(LineFile({AssignNodeNarrow(entries), LineDef({{0, 3, 49}})}));
  // The range 3 to 49 spans 47 nodes, yet only two are stored. Each x equals its entry's number,
  // which shows they are the right two.
  const StLine& line = LineRecord(*loaded).Lines().lines.at(0);
  ASSERT_EQ(line.nodes.size(), 2u);
  EXPECT_EQ(line.nodes.front().coords.x, 3u);
  EXPECT_EQ(line.nodes.back().coords.x, 49u);
}

TEST(FindNodeIndexExactTest, IndexAgreesWithTheScan) {
  const std::vector<StLineNode> list = {
      {0, "a", {1, 0, 0, 0}},
      {1, "b", {1, 0, 0, 0}},
      {2, "a", {kNegativeZero, 0, 0, 0}},
      {3, "a", {0, 0, 0, 0}},
      {4, "a", {kNaNBits, 0, 0, 0}},
      {5, "a", {1, 0, 0, 0}},
      {6, "", {0, 0, 0, kNegativeZero}},
  };
  // The index takes names as keys that are equal exactly when the names are.
  const auto key = [](std::string_view name) {
    // The key is the name's place in this array. Names missing from it would all share key 4, so a
    // name added to the test must be added here too.
    const std::string_view names[] = {"a", "b", "", "c"};
    return static_cast<std::int32_t>(std::find(std::begin(names), std::end(names), name) -
                                     std::begin(names));
  };
  CFloatKeyIndex index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    index.Insert(key(list[i].name), list[i].coords, static_cast<std::int32_t>(i));
  }
  const std::vector<StLineNode> queries = {
      {0, "a", {1, 0, 0, 0}}, {0, "a", {0, 0, 0, 0}}, {0, "a", {kNaNBits, 0, 0, 0}},
      {0, "b", {0, 0, 0, 0}}, {0, "", {0, 0, 0, 0}},  {0, "c", {1, 0, 0, 0}},
  };
  // A match needs the same name and equal float coordinates, and the lowest position wins. So "a"
  // at 1 gives 0 and not 5, "a" at 0 gives 2 because -0.0 equals it, and NaN matches nothing, even
  // with the same bits. The empty name is found at 6 through the -0.0 in its w.
  const std::vector<std::int32_t> expected = {0, 2, -1, -1, 6, -1};
  for (std::size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(FindNodeIndexExact(queries[i], list), expected[i]) << i;
    EXPECT_EQ(index.Find(key(queries[i].name), queries[i].coords), expected[i]) << i;
  }
}

TEST(MeshTest, FloatKeyIndexAgreesWithAScanWhileItGrows) {
  // Thousands of pairs from few values: the table grows many times, most pairs repeat an earlier
  // one, and NaN and both zeros keep their rules across every growth.
  const std::uint32_t values[] = {0, kNegativeZero, 0x3F800000, kNaNBits, 0x40000000};
  const std::string_view names[] = {"a", "b", "c"};
  const auto key = [&](std::string_view name) {
    return static_cast<std::int32_t>(std::find(std::begin(names), std::end(names), name) -
                                     std::begin(names));
  };
  std::vector<StLineNode> list;
  for (std::uint32_t i = 0; i < 6000; ++i) {
    // The divisors step x, y and w through the five values independently, while z stays below 37.
    // An entry with NaN in x, y or w must not be found, not even by its own query.
    list.push_back({static_cast<std::int32_t>(i),
                    names[i % 3],
                    {values[i % 5], values[(i / 5) % 5], i % 37, values[(i / 25) % 5]}});
  }
  CFloatKeyIndex index;
  for (std::size_t i = 0; i < list.size(); ++i) {
    index.Insert(key(list[i].name), list[i].coords, static_cast<std::int32_t>(i));
  }
  // Every listed pair, and pairs that are not listed (z beyond every listed one).
  std::vector<StLineNode> queries = list;
  for (std::uint32_t i = 0; i < 100; ++i) {
    queries.push_back({0, names[i % 3], {values[i % 5], 0, 100 + i, 0}});
  }
  std::size_t mismatches = 0;
  for (const StLineNode& query : queries) {
    const std::int32_t expected = FindNodeIndexExact(query, list);
    const std::int32_t found = index.Find(key(query.name), query.coords);
    // Each mismatch is counted but only the first five are printed; the check after the loop
    // reports the total.
    if (found != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "query " << query.index << ": " << found << " instead of " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(MeshTest, LineNameIsItsFirstStringPosition) {
  // The line's version-1 name index is 2, but the same text stands at 0.
  const Tag line = SimLine({.nameIndex = 2, .vertexCount = 7, .auxValue = 8});
  const Converted result = Convert(BuildFile(Root({StrTbl({"rope", "x", "rope"}), line})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  // With no node table in this file, the line is the root's child 1. It has no children of its own
  // but still gets a collection, whose 32 bytes after the line's 32-byte header make the total of
  // 64.
  EXPECT_TRUE(
      SameBytes(WalkV2(result.output).children[1].own, NamedFields()
                                                           .Header(kTagSimLine, 32, 64)
                                                           .U32("child count", 1)
                                                           .I32("name index: the first \"rope\"", 0)
                                                           .U32("vertex count", 7)
                                                           .U32("auxiliary word", 8)
                                                           .Zeros("padding", 4)));
}

TEST(MeshTest, NodeTableLogsItsCount) {
  const Converted result = Convert(BuildFile(Root({NodeTbl({"a", "b"}), StrTbl({"s"})})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_NE(result.out.find("\t{QVR Log} Total Nodes: 2\n"), std::string::npos);
  // The total of 96 is the 32-byte header plus 32 bytes for each of the two name strings below it.
  EXPECT_TRUE(SameBytes(WalkV2(result.output).children[0].own, NamedFields()
                                                                   .Header(kTagNodeTbl, 32, 96)
                                                                   .U32("child count", 2)
                                                                   .U32("node count", 2)
                                                                   .Zeros("padding", 12)));
}

}  // namespace
}  // namespace qvrtest
