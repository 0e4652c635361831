#include "document/tag.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<StTag> TagOfType(std::uint32_t type) {
  auto tag = std::make_unique<StTag>();
  tag->eType = type;
  return tag;
}

std::vector<std::uint32_t> TypesOf(const CTagChildren& children) {
  std::vector<std::uint32_t> types;
  for (const auto& child : children) {
    types.push_back(child->eType);
  }
  return types;
}

// Growth moves the children from pooled room of each size into room of the allocator's.
TEST(TagChildrenTest, KeepsOrderAcrossEveryGrowth) {
  for (const std::size_t reserved : {0u, 3u, 16u, 17u}) {
    CTagChildren children;
    children.reserve(reserved);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 40; ++i) {
      children.push_back(TagOfType(i));
      expected.push_back(i);
      ASSERT_EQ(TypesOf(children), expected) << reserved << " reserved, " << i + 1 << " held";
    }
    EXPECT_EQ(children.front()->eType, 0u);
    EXPECT_EQ(children.back()->eType, 39u);
  }
}

TEST(TagChildrenTest, EraseMovesLaterChildrenUpAndMoveLeavesTheSourceEmpty) {
  CTagChildren children;
  for (std::uint32_t i = 0; i < 4; ++i) {
    children.push_back(TagOfType(i));
  }
  children.erase(children.begin() + 1);
  EXPECT_EQ(TypesOf(children), (std::vector<std::uint32_t>{0, 2, 3}));

  CTagChildren moved = std::move(children);
  EXPECT_TRUE(children.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  EXPECT_EQ(TypesOf(moved), (std::vector<std::uint32_t>{0, 2, 3}));
  children = std::move(moved);
  EXPECT_EQ(children.size(), 3u);
  children.clear();
  EXPECT_TRUE(children.empty());
  children.push_back(TagOfType(7));  // a cleared list keeps its room
  EXPECT_EQ(TypesOf(children), (std::vector<std::uint32_t>{7}));
}

}  // namespace
