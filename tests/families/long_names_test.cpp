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
#include "support/tag_builder.h"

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
  Fields fields;
  fields.U32(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields.F32(static_cast<float>(i)).F32(0).F32(0).I32(0);
  }
  return MakeTag(kTagAssignNode, fields);
}

Bytes InLine(std::vector<Tag> children) {
  return BuildFile(
      Root({NodeTbl({LongName()}), StrTbl({"line"}),
            MakeTag(kTagSimLine, Fields().I32(0).U32(3).U32(0), std::move(children))}));
}

Bytes AssignNodes() {
  return InLine({NarrowAssignNode(4 * kEntries)});
}

Bytes LineDefinitions() {
  Fields lines;
  lines.U32(kEntries);
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    lines.U32(i).U32(0).U32(1);
  }
  return InLine({NarrowAssignNode(2), MakeTag(kTagLineDef, lines)});
}

Bytes Capsules() {
  std::vector<Tag> capsules;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    capsules.push_back(MakeTag(kTagCapsuleStandard, Fields().I32(0).I32(0).Zeros(36)));
  }
  return BuildFile(Root({NodeTbl({LongName()}), StrTbl({LongName()}),
                         MakeTag(kTagCols, {}, {MakeTag(kTagColPack, {}, std::move(capsules))})}));
}

Bytes Meshes() {
  std::vector<Tag> children = {StrTbl({LongName(16)})};
  for (std::uint32_t i = 0; i < kEntries / 4; ++i) {
    children.push_back(MakeTag(kTagSimMesh, Fields().I32(0).U32(0).U32(0).U32(0).U32(0),
                               {MakeTag(kTagAssignSubObj, Fields().I32(0).I32(0).Zeros(8))}));
  }
  return BuildFile(Root(std::move(children)));
}

// Every vertex reads one slot of the one node.
Bytes SkinSlots() {
  constexpr std::uint32_t kVertices = 4 * kEntries;
  Fields skin;
  skin.U32(1).U32(kVertices).U32(1).Zeros(8);
  skin.Zeros(32 * static_cast<std::size_t>(kVertices)).I32(0);
  for (std::uint32_t i = 0; i < kVertices; ++i) {
    skin.U16(1).U16(0).F32(1);
  }
  return BuildFile(Root({NodeTbl({LongName()}), StrTbl({"m"}),
                         MakeTag(kTagSimMesh, Fields().I32(0).U32(kVertices).U32(0).U32(0).U32(0),
                                 {MakeTag(kTagSkin, skin)})}));
}

// Link targets of a version-2 file, each naming the first mesh by its long name: decoded in
// full before the file is found to be formatted already.
Bytes LinkTargets() {
  std::vector<Tag> children = {StrTbl({LongName()}), MakeTag(kTagCollection, Fields().Zeros(16))};
  for (std::uint32_t i = 0; i < kEntries / 4; ++i) {
    children.push_back(MakeTag(kTagSimMesh, Fields().I32(0).U32(0).U32(0).U32(0).U32(0),
                               {MakeTag(kTagSimLinkTar, Fields().I32(0).Zeros(16))}));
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
