#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "document/cloth_document.h"
#include "encoding/float_key_index.h"
#include "format/checked.h"
#include "support/convert.h"
#include "support/lookups.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00123;
constexpr std::uint32_t kNegativeZero = 0x80000000;

Tag Line(std::vector<Tag> children) {
  return MakeTag(27, Fields().I32(0).U32(3).U32(4), std::move(children));
}

// Narrow entries: x, y, z, node index.
struct NarrowEntry {
  std::uint32_t x, y, z;
  std::int32_t node;
};
Tag AssignNarrow(const std::vector<NarrowEntry>& entries) {
  Fields fields;
  fields.U32(static_cast<std::uint32_t>(entries.size()));
  for (const NarrowEntry& e : entries) {
    fields.F32Bits(e.x).F32Bits(e.y).F32Bits(e.z).I32(e.node);
  }
  return MakeTag(29, fields);
}

// Line definition entries: slot, first node, last node.
Tag LineDef(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  Fields fields;
  fields.U32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    fields.U32(e[0]).U32(e[1]).U32(e[2]);
  }
  return MakeTag(28, fields);
}

Bytes LineFile(std::vector<Tag> lineChildren, std::vector<std::string> nodes = {"a", "b", "c"}) {
  return BuildFile(Root({NodeTbl(nodes), StrTbl({"line"}), Line(std::move(lineChildren))}));
}

// The written tags of a type, in pre-order.
void Collect(const WalkedTag& tag, std::uint32_t type, std::vector<const WalkedTag*>& found) {
  if (tag.type == type) {
    found.push_back(&tag);
  }
  for (const WalkedTag& child : tag.children) {
    Collect(child, type, found);
  }
}
std::vector<const WalkedTag*> TagsOfType(const WalkedTag& root, std::uint32_t type) {
  std::vector<const WalkedTag*> found;
  Collect(root, type, found);
  return found;
}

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
  const std::vector<Case> cases = {
      {"narrow, node 0 at +28",
       AssignNarrow({{1, 2, 3, 0}, {0, 5, 6, 2}}),
       {{1, 2, 3, 0}, {0, 5, 6, 0}},
       {"a", "c"}},
      {"narrow, second x not zero",
       AssignNarrow({{1, 2, 3, 1}, {7, 5, 6, 2}}),
       {{1, 2, 3, 0}, {7, 5, 6, 0}},
       {"b", "c"}},
      {"wide: +28 has low bits and +32 is zero",
       MakeTag(29, Fields()
                       .U32(2)
                       .I32(2)
                       .F32(1)
                       .F32(2)
                       .F32(pi)
                       .U32(0)
                       .I32(0)
                       .F32Bits(kNaNBits)
                       .F32Bits(kNegativeZero)
                       .F32(pi)
                       .F32(9)),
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
  const Tag wide = MakeTag(
      29,
      Fields().U32(1).I32(2).F32Bits(kNaNBits).F32Bits(kNegativeZero).F32Bits(0x40490FDB).U32(0));
  const Converted result = Convert(LineFile({wide}, {"a", "b", "a"}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root),
            "Root(NodeTbl(String,String,String),StrTbl(String),"
            "SimLine(SimMesh_Collection(SimLine_AssignNode)))");
  EXPECT_EQ(TagsOfType(root, 29).at(0)->own, Bytes(Fields()
                                                       .U32(29)
                                                       .U32(16)
                                                       .U32(32)
                                                       .U32(1)
                                                       .F32Bits(kNaNBits)
                                                       .F32Bits(kNegativeZero)
                                                       .F32Bits(0x40490FDB)
                                                       .I32(0)));
}

TEST(AssignNodeTest, LookAheadBeyondTheFileChoosesNarrow) {
  // One narrow entry as the file's last bytes: +28 holds node 1, +32 lies beyond the image.
  const Bytes file = LineFile({AssignNarrow({{1, 2, 3, 1}})});
  auto loaded = LoadDocument(file);
  ASSERT_EQ(LineRecord(*loaded).Lines().lineNodes.size(), 1u);
  EXPECT_EQ(LineRecord(*loaded).Lines().lineNodes[0].name, "b");
  EXPECT_EQ(LineRecord(*loaded).Lines().lineNodes[0].coords.z, 3u);
}

TEST(AssignNodeTest, FailuresEndTheFile) {
  const std::vector<std::pair<const char*, Tag>> cases = {
      {"node index past the table", AssignNarrow({{1, 2, 3, 3}})},
      {"negative node index", AssignNarrow({{1, 2, 3, -1}})},
      {"more entries than the file holds", MakeTag(29, Fields().U32(1000).Zeros(16))},
  };
  for (const auto& [name, tag] : cases) {
    EXPECT_TRUE(Convert(LineFile({tag})).threw) << name;
  }
}

TEST(AssignNodeTest, IsDecodedOnceWhereverItStands) {
  const Tag assign = AssignNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  const Tag def = LineDef({{0, 0, 1}});
  for (const auto& children : {std::vector<Tag>{assign, def}, std::vector<Tag>{def, assign},
                               std::vector<Tag>{def, assign, AssignNarrow({{7, 8, 9, 2}})}}) {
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
  const Tag holder = MakeTag(1, {}, {AssignNarrow({{1, 2, 3, 2}})});
  auto loaded = LoadDocument(LineFile({holder, LineDef({{0, 0, 0}})}));
  ASSERT_EQ(LineRecord(*loaded).Lines().lines.size(), 1u);
  EXPECT_EQ(LineRecord(*loaded).Lines().lines[0].nodes.front().name, "c");
  // After the definition, the holder has no record yet when the assignment is found, so the
  // assignment is skipped there and the definition finds no nodes.
  EXPECT_THROW(LoadDocument(LineFile({LineDef({{0, 0, 0}}), holder})), std::out_of_range);
}

TEST(LineDefTest, SameSlotTwiceKeepsTheLaterEntry) {
  const Tag assign = AssignNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  auto loaded = LoadDocument(LineFile({assign, LineDef({{1, 0, 0}, {1, 0, 1}})}));
  const StSimMesh& line = LineRecord(*loaded);
  ASSERT_EQ(line.Lines().lines.size(), 2u);
  EXPECT_EQ(line.Lines().lines[1].lastNode, 1);
  EXPECT_TRUE(line.Lines().lines[0].nodes.empty());
}

TEST(LineDefTest, WritesSlotsInOrderWithNodesRecomputed) {
  // Nodes: a@(1) b@(2) a@(3) a@(-0.0) a@(NaN). A line is written by its first node's name
  // and its last node's name and position.
  const Tag assign = AssignNarrow({{std::bit_cast<std::uint32_t>(1.0f), 0, 0, 0},
                                   {std::bit_cast<std::uint32_t>(2.0f), 0, 0, 1},
                                   {std::bit_cast<std::uint32_t>(3.0f), 0, 0, 0},
                                   {0, 0, 0, 0},
                                   {kNegativeZero, 0, 0, 0},
                                   {kNaNBits, 0, 0, 0}});
  const Tag def = LineDef({
      {3, 5, 5},  // NaN position: no node equals it
      {1, 2, 2},  // a@3: first by name is 0, last by position is 2
      {0, 0, 1},
      {2, 4, 4},  // a@-0.0 equals a@0.0, the earlier one
  });
  const Converted result = Convert(LineFile({assign, def}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& written = *TagsOfType(root, 28).at(0);
  EXPECT_EQ(written.own, Bytes(Fields()
                                   .U32(28)
                                   .U32(16)
                                   .U32(64)
                                   .U32(4)
                                   .U32(0)
                                   .I32(0)
                                   .I32(1)
                                   .U32(1)
                                   .I32(0)
                                   .I32(2)
                                   .U32(2)
                                   .I32(0)
                                   .I32(3)
                                   .U32(3)
                                   .I32(0)
                                   .I32(-1)));
}

TEST(LineDefTest, EverySlotMustHoldNodes) {
  const Tag assign = AssignNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  struct Case {
    const char* name;
    std::vector<Tag> children;
  };
  const std::vector<Case> cases = {
      {"a slot left empty", {assign, LineDef({{0, 0, 1}, {0, 1, 1}})}},
      {"first after last", {assign, LineDef({{0, 1, 0}})}},
      {"last node past the assignment", {assign, LineDef({{0, 0, 2}})}},
      {"no assignment at all", {LineDef({{0, 0, 0}})}},
      {"slot not below the count", {assign, LineDef({{1, 0, 0}})}},
      {"more entries than the file holds",
       {assign, MakeTag(28, Fields().U32(0x10000000).Zeros(12))}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Convert(LineFile(c.children)).threw) << c.name;
  }
  // An empty definition is fine without an assignment.
  const Converted empty = Convert(LineFile({LineDef({})}));
  ASSERT_EQ(empty.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(empty.output);
  EXPECT_EQ(TagsOfType(root, 28).at(0)->own, Bytes(Fields().U32(28).U32(16).U32(16).U32(0)));
}

TEST(LineDefTest, EveryDefinitionOfALineWritesTheLastOne) {
  const Tag assign = AssignNarrow({{1, 2, 3, 0}, {4, 5, 6, 1}});
  const Converted result =
      Convert(LineFile({assign, LineDef({{1, 0, 1}, {0, 1, 1}}), LineDef({{1, 1, 1}, {1, 0, 0}})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const auto written = TagsOfType(root, 28);
  ASSERT_EQ(written.size(), 2u);
  // Slot 0 is still the first definition's; slot 1 the second definition's later entry.
  const Bytes expected =
      Fields().U32(28).U32(16).U32(48).U32(2).U32(0).I32(1).I32(1).U32(1).I32(0).I32(0).Zeros(8);
  EXPECT_EQ(written[0]->own, expected);
  EXPECT_EQ(written[1]->own, expected);
}

TEST(LineDefTest, LongLinesKeepOnlyTheirEnds) {
  std::vector<NarrowEntry> entries;
  for (std::int32_t i = 0; i < 50; ++i) {
    entries.push_back({static_cast<std::uint32_t>(i), 0, 0, i % 3});
  }
  auto loaded = LoadDocument(LineFile({AssignNarrow(entries), LineDef({{0, 3, 49}})}));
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
    if (found != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "query " << query.index << ": " << found << " instead of " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(MeshTest, LineNameIsItsFirstStringPosition) {
  // The line's version-1 name index is 2, but the same text stands at 0.
  const Tag line = MakeTag(27, Fields().I32(2).U32(7).U32(8));
  const Converted result = Convert(BuildFile(Root({StrTbl({"rope", "x", "rope"}), line})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(WalkV2(result.output).children[1].own,
            Bytes(Fields().U32(27).U32(32).U32(64).U32(1).I32(0).U32(7).U32(8).Zeros(4)));
}

TEST(MeshTest, NodeTableLogsItsCount) {
  const Converted result = Convert(BuildFile(Root({NodeTbl({"a", "b"}), StrTbl({"s"})})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_NE(result.out.find("\t{QVR Log} Total Nodes: 2\n"), std::string::npos);
  EXPECT_EQ(WalkV2(result.output).children[0].own,
            Bytes(Fields().U32(25).U32(32).U32(96).U32(2).U32(2).Zeros(12)));
}

}  // namespace
}  // namespace qvrtest
