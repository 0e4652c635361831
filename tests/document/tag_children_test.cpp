// A tag's children are one run of tags in the arena: adding keeps their order through every
// growth, a child that moves takes its own children with it, and the reader's runs, reserved
// exactly, keep what room they have left.

#include "document/tag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint32_t> TypesOf(std::span<const StTag> children) {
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
    // Types a test names, none of them a String.
    for (std::uint32_t i = 0; i < 40; ++i) {
      StTag& child = arena.AddChild(parent, 100 + i);
      arena.AddChild(child, 200 + i);
      expected.push_back(100 + i);
      ASSERT_EQ(TypesOf(parent.Children()), expected) << reserved << " reserved, " << i + 1;
    }
    for (std::uint32_t i = 0; i < 40; ++i) {
      EXPECT_EQ(TypesOf(parent.Children()[i].Children()), std::vector<std::uint32_t>{200 + i});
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
  EXPECT_EQ(&first, &parent.Children().front());
  parent.EraseChild(1);
  EXPECT_EQ(TypesOf(parent.Children()), (std::vector<std::uint32_t>{0, 2, 3}));

  // A tag moved hands its children over.
  StTag other = std::move(parent);
  EXPECT_TRUE(parent.Children().empty());  // NOLINT(bugprone-use-after-move): it is empty
  EXPECT_EQ(TypesOf(other.Children()), (std::vector<std::uint32_t>{0, 2, 3}));
  other.ClearChildren();
  EXPECT_TRUE(other.Children().empty());
  arena.AddChild(other, 7);  // a cleared run keeps its room
  EXPECT_EQ(TypesOf(other.Children()), (std::vector<std::uint32_t>{7}));
}

TEST(TagChildrenTest, AReadRunKeepsItsRoomForAWrapperAndThenGrows) {
  CTagArena arena;
  StTag mesh(kTagSimMesh);
  arena.ReserveExactly(mesh, 3);  // two children and room for the collection
  arena.PlaceChild(mesh, 3, 6);
  arena.PlaceChild(mesh, 3, 8);
  arena.CloseRoom(mesh, 3);
  const StTag* run = mesh.Children().data();
  StTag& collection = arena.Wrap(mesh, StTag(kTagCollection));
  EXPECT_EQ(&collection, run + 2);  // in the room after the children
  EXPECT_EQ(TypesOf(mesh.Children()), std::vector<std::uint32_t>{kTagCollection});
  EXPECT_EQ(TypesOf(collection.Children()), (std::vector<std::uint32_t>{6, 8}));
  // Without room left, a child added moves the children, which take theirs along.
  arena.AddChild(mesh, 9);
  EXPECT_EQ(TypesOf(mesh.Children()), (std::vector<std::uint32_t>{kTagCollection, 9}));
  EXPECT_EQ(TypesOf(mesh.Children()[0].Children()), (std::vector<std::uint32_t>{6, 8}));
  // (The reference to the collection went with the move: it is found anew.)
  StTag& wrappedAgain = arena.Wrap(mesh.Children()[0], StTag(kTagCollection));
  EXPECT_EQ(TypesOf(wrappedAgain.Children()), (std::vector<std::uint32_t>{6, 8}));
}

TEST(TagChildrenTest, ACapsuleKeepsItsRecordWhereverItMoves) {
  CTagArena arena;
  StTag parent;
  StTag& capsule = arena.AddChild(parent, kTagCapsuleStandard);
  EXPECT_FALSE(capsule.CapsuleRecord().has_value());
  capsule.SetCapsuleRecord(5);
  for (std::uint32_t i = 0; i < 20; ++i) {
    arena.AddChild(parent, 100 + i);  // the run grows and moves
  }
  EXPECT_EQ(parent.Children()[0].CapsuleRecord(), std::optional<std::size_t>(5));
  EXPECT_TRUE(parent.Children()[0].Children().empty());
  EXPECT_THROW(arena.AddChild(parent.Children()[0], 1), std::logic_error);
}

TEST(TagChildrenTest, AStringKeepsALabelAndNoChildren) {
  CTagArena arena;
  StTag text(kTagString);
  text.SetLabel("label");
  EXPECT_EQ(text.Label(), "label");
  EXPECT_TRUE(text.Children().empty());
  EXPECT_THROW(arena.AddChild(text, 1), std::logic_error);
  StTag other(1);
  EXPECT_THROW(other.SetLabel("x"), std::logic_error);
  EXPECT_EQ(other.Label(), "");
}

}  // namespace
