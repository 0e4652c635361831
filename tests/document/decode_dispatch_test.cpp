#include <gtest/gtest.h>

#include "format/checked.h"
#include "support/convert.h"
#include "support/fixtures.h"

namespace qvrtest {
namespace {

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(DecodeDispatchTest, EmptyStringTableIsReadAgainWhenTheWalkMeetsIt) {
  auto loaded = LoadDocument(BuildFile(Root({StrTbl(std::vector<std::string>{})})));
  EXPECT_EQ(Occurrences(loaded->console.CapturedOut(), "\t{QVR Log} Total Strings: 0\n"), 2u);
}

TEST(DecodeDispatchTest, OnlyTheFirstFilledStringTableCounts) {
  auto loaded = LoadDocument(BuildFile(Root({StrTbl({"a", ""}), StrTbl({"b"})})));
  EXPECT_EQ(loaded->document().stringTable, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(Occurrences(loaded->console.CapturedOut(), "Total Strings"), 1u);
  // Every String child keeps its own text as its label.
  EXPECT_EQ(loaded->root().Children()[1].Children()[0].Label(), "b");
}

TEST(DecodeDispatchTest, NestedStringTableIsDecodedWhenReached) {
  auto loaded = LoadDocument(BuildFile(Root({Cols({StrTbl({"deep"})})})));
  EXPECT_EQ(loaded->document().stringTable, (std::vector<std::string>{"deep"}));
}

TEST(DecodeDispatchTest, StringWalkStepsByTheSizesItMeets) {
  // The walk takes its first child 32 bytes into the table whatever the table's sSize says; here
  // it meets 16 bytes of payload whose size word is 0, and the real String's header as text.
  auto table = [](std::uint32_t count) {
    std::vector<Tag> strings;
    for (std::uint32_t i = 0; i < count; ++i) {
      strings.push_back(StringTag("s"));
    }
    return BuildFile(Root({MakeTag(kTagStrTbl, Fields().U32(count).Zeros(28), strings)}));
  };
  // Stepping on from a child smaller than its header would keep the walk in place.
  EXPECT_THROW(LoadDocument(table(2)), CFormatError);
  // The last child's size leads nowhere and is not looked at.
  auto loaded = LoadDocument(table(1));
  EXPECT_EQ(loaded->document().stringTable, (std::vector<std::string>{"\x18"}));
}

struct CopyNodeCase {
  std::uint32_t word;
  std::int16_t copyIndex;
};

class CopyNodeTest : public ::testing::TestWithParam<CopyNodeCase> {};

TEST_P(CopyNodeTest, KeepsTheLowSixteenBitsAndMarksVersionTwo) {
  auto loaded =
      LoadDocument(BuildFile(Root({MakeTag(kTagCopyNode, Fields().U32(0).U32(GetParam().word))})));
  EXPECT_EQ(loaded->root().Children()[0].CopyIndex(), GetParam().copyIndex);
  EXPECT_EQ(loaded->document().formatVersion, 2u);
}

INSTANTIATE_TEST_SUITE_P(Words, CopyNodeTest,
                         ::testing::Values(CopyNodeCase{11, 11}, CopyNodeCase{0x00070006, 6},
                                           CopyNodeCase{0xFFFF, -1}, CopyNodeCase{0x1234FFFF, -1}));

TEST(DecodeDispatchTest, CollectionAnywhereMarksVersionTwo) {
  auto loaded = LoadDocument(
      BuildFile(Root({MakeTag(kTagCtLocalRange), Cols({MakeTag(kTagBoxS), Collection()})})));
  EXPECT_EQ(loaded->document().formatVersion, 2u);
}

TEST(DecodeDispatchTest, TypesWithoutDecodingStayInTheTree) {
  auto loaded = LoadDocument(
      BuildFile(Root({MakeTag(kTagCtLocalRange, Fields().U32(1)), MakeTag(kTagBoxS)})));
  ASSERT_EQ(loaded->root().Children().size(), 2u);
  EXPECT_EQ(loaded->document().formatVersion, 1u);
}

TEST(DecodeDispatchTest, NoTagOrTheRootLeavesTheReadStateAlone) {
  auto loaded = LoadDocument(BuildFile(Root({MakeTag(kTagCtLocalRange, Fields().U32(1))})));
  CGameCloth& document = loaded->document();
  document.cursor.EnterTag(7);
  document.cursor.SeekTo(2);  // offsets count from the tag's first byte
  document.DecodeTag(nullptr);
  document.DecodeTag(&loaded->root());
  EXPECT_EQ(document.cursor.TagStart(), 7u);
  EXPECT_EQ(document.cursor.Position(), 9u);
}

}  // namespace
}  // namespace qvrtest
