// Files of one very long name that many entries use. Records view the tables' names and look
// them up by position or address, so such a file converts in memory and time that grow with
// its size, not with entries times the name's length (gigabytes and minutes for these files).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/cloth_document.h"
#include "format/tag_types.h"
#include "support/bounded_child.h"
#include "support/convert.h"
#include "support/fixtures.h"

namespace qvrtest {
namespace {

TEST(NameIndexTest, ViewsOfTheListFindTheFirstEntryOfTheirText) {
  const std::vector<std::string> list = {"alpha", "beta", "alpha", ""};
  CNameIndex index;
  index.Build(list, [](const std::string& text) -> const std::string& { return text; });
  EXPECT_EQ(index.Find(list[2]), 0);  // the later entry's own address: still the first match
  EXPECT_EQ(index.Find(std::string_view(list[2]).substr(0, 2)), -1);  // same address, shorter
  EXPECT_EQ(index.Find(std::string("beta")), 1);                      // another copy of a text
  EXPECT_EQ(index.Find(list[3]), 3);
  EXPECT_EQ(index.Find(std::string_view()), 3);
  EXPECT_EQ(index.Find("gamma"), -1);
}

#ifndef _WIN32

// Long enough that a copy of it per entry costs hundreds of gigabytes, and a hash of it per
// entry longer than the alarm allows (where the entries are small, there are more of them;
// where they are large, the name is longer).
std::string LongName(std::size_t mebibytes = 4) {
  return std::string(mebibytes << 20, 'n');
}
constexpr std::uint32_t kEntries = 1u << 16;

Tag NarrowAssignNode(std::uint32_t count) {
  std::vector<NarrowNode> nodes;
  for (std::uint32_t i = 0; i < count; ++i) {
    nodes.push_back({FloatBits(static_cast<float>(i)), FloatBits(0), FloatBits(0), 0});
  }
  return AssignNodeNarrow(nodes);
}

Bytes InLine(std::vector<Tag> children) {
  return BuildFile(Root({NodeTbl({LongName()}), StrTbl({"line"}),
                         SimLine({.nameIndex = 0, .vertexCount = 3}, std::move(children))}));
}

Bytes AssignNodes() {
  return InLine({NarrowAssignNode(4 * kEntries)});
}

Bytes LineDefinitions() {
  std::vector<LineEntry> lines;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    lines.push_back({i, 0, 1});
  }
  return InLine({NarrowAssignNode(2), LineDef(lines)});
}

Bytes Capsules() {
  const std::vector<Tag> capsules(kEntries, Capsule({}));
  return BuildFile(Root({NodeTbl({LongName()}), StrTbl({LongName()}), Cols({ColPack(capsules)})}));
}

Bytes Meshes() {
  std::vector<Tag> children = {StrTbl({LongName(16)})};
  for (std::uint32_t i = 0; i < kEntries / 4; ++i) {
    children.push_back(SimMesh({.vertexCount = 0}, {AssignSubObj(0, 0)}));
  }
  return BuildFile(Root(std::move(children)));
}

// Every vertex reads one slot of the one node.
Bytes SkinSlots() {
  constexpr std::uint32_t kVertices = 4 * kEntries;
  const Tag skin = Skin({.nodeReferences = {0},
                         .vectorsA = std::vector<Vec4Bits>(kVertices),
                         .vectorsB = std::vector<Vec4Bits>(kVertices),
                         .slotsPerVertex = 1,
                         .slots = std::vector<std::vector<SkinSlot>>(kVertices, {{1, 0, 1}})});
  return BuildFile(
      Root({NodeTbl({LongName()}), StrTbl({"m"}), SimMesh({.vertexCount = kVertices}, {skin})}));
}

// Link targets of a version-2 file, each naming the first mesh by its long name: decoded in
// full before the file is found to be formatted already.
Bytes LinkTargets() {
  std::vector<Tag> children = {StrTbl({LongName()}), Collection()};
  for (std::uint32_t i = 0; i < kEntries / 4; ++i) {
    children.push_back(SimMesh({.vertexCount = 0}, {SimLinkTarV2(0, {})}));
  }
  return BuildFile(Root(std::move(children)));
}

struct LongNameCase {
  const char* name;
  Bytes (*build)();
  BoundedEnd end = BoundedEnd::kConverted;
};

void PrintTo(const LongNameCase& longName, std::ostream* out) {
  *out << longName.name;
}

class LongNameTest : public ::testing::TestWithParam<LongNameCase> {};

// Under an address space limit of 64 MiB and four times input and output beyond what the child
// holds (no output here is more than twice its input), and an alarm far beyond the fraction of a
// second these files take, each converts, or decodes in full and is found formatted already.
// Copying the long name per entry would take gigabytes.
TEST_P(LongNameTest, ConvertsWithinMemoryAndTimeInProportionToTheFile) {
  if (kUnderAsan) {
    GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address space limit";
  }
  const Bytes file = GetParam().build();
  EXPECT_EQ(ConvertInBoundedChild(file, StLimits{}, (64u << 20) + 4 * 3 * file.size(), 10),
            GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LongNameTest,
    ::testing::Values(LongNameCase{"AssignNodes", AssignNodes},
                      LongNameCase{"LineDefinitions", LineDefinitions},
                      LongNameCase{"Capsules", Capsules}, LongNameCase{"Meshes", Meshes},
                      LongNameCase{"SkinSlots", SkinSlots},
                      LongNameCase{"LinkTargets", LinkTargets, BoundedEnd::kAlreadyFormatted}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

#endif

}  // namespace
}  // namespace qvrtest
