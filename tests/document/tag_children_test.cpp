// A tag's children are one run of tags in the arena: adding keeps their order through every
// growth, and a child that moves takes its own children with it.

#include "document/tag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint32_t> TypesOf(const CTagChildren& children) {
  std::vector<std::uint32_t> types;
  for (const StTag& child : children) {
    types.push_back(child.eType);
  }
  return types;
}

TEST(TagChildrenTest, KeepOrderAndTheirOwnChildrenAcrossEveryGrowth) {
  for (const std::size_t reserved : {0u, 3u, 16u, 40u}) {
    CTagArena arena;
    StTag parent;
    arena.Reserve(parent, reserved);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < 40; ++i) {
      StTag& child = arena.AddChild(parent, i);
      arena.AddChild(child, 100 + i);
      expected.push_back(i);
      ASSERT_EQ(TypesOf(parent.children), expected) << reserved << " reserved, " << i + 1;
    }
    for (std::uint32_t i = 0; i < 40; ++i) {
      EXPECT_EQ(TypesOf(parent.children[i].children), std::vector<std::uint32_t>{100 + i});
    }
    EXPECT_GE(arena.BytesHeld(), 80 * sizeof(StTag));
  }
}

TEST(TagChildrenTest, ReservedRoomKeepsReferencesAndEraseMovesLaterChildrenUp) {
  CTagArena arena;
  StTag parent;
  arena.Reserve(parent, 4);
  StTag& first = arena.AddChild(parent, 0);
  for (std::uint32_t i = 1; i < 4; ++i) {
    arena.AddChild(parent, i);
  }
  EXPECT_EQ(&first, &parent.children.front());
  parent.children.erase(parent.children.begin() + 1);
  EXPECT_EQ(TypesOf(parent.children), (std::vector<std::uint32_t>{0, 2, 3}));

  // A run handed to another tag leaves the first one empty.
  StTag other;
  other.children = std::move(parent.children);
  EXPECT_TRUE(parent.children.empty());  // NOLINT(bugprone-use-after-move): it is empty
  EXPECT_EQ(TypesOf(other.children), (std::vector<std::uint32_t>{0, 2, 3}));
  other.children.clear();
  EXPECT_TRUE(other.children.empty());
  arena.AddChild(other, 7);  // a cleared run keeps its room
  EXPECT_EQ(TypesOf(other.children), (std::vector<std::uint32_t>{7}));
}

}  // namespace
