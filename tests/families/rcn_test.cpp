#include <gtest/gtest.h>

#include <optional>

#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

struct RcnWeight {
  std::uint32_t group;
  float weight;
};

struct SubObj {
  std::vector<std::uint8_t> sizes;
  std::vector<std::int32_t> references;
  std::vector<std::uint8_t> weightSizes;
  std::vector<RcnWeight> weights;
  std::optional<std::uint32_t>
      groupCountWord;  // set to give the file another count than the list's
};

SubObj Groups(std::vector<std::uint8_t> sizes, std::vector<std::int32_t> references,
              std::vector<std::uint8_t> weightSizes = {}, std::vector<RcnWeight> weights = {},
              std::optional<std::uint32_t> groupCountWord = std::nullopt) {
  return SubObj{std::move(sizes), std::move(references), std::move(weightSizes), std::move(weights),
                groupCountWord};
}

std::size_t PaddingToFour(std::size_t offset) {
  return (4 - offset % 4) % 4;
}

// The version-1 tag for a file offset `start`: its inner padding is counted from the file start
// and filled with 0xEE, which the decoder must pass over unread.
Tag RcnSubObj(const SubObj& s, std::size_t start) {
  Fields payload;
  payload.U32(0x55)
      .U32(s.groupCountWord.value_or(static_cast<std::uint32_t>(s.sizes.size())))
      .U32(static_cast<std::uint32_t>(s.weightSizes.size()))
      .U32(0x66)
      .U32(0x77);
  payload.Raw(s.sizes);
  payload.Raw(Bytes(PaddingToFour(start + 12 + payload.bytes().size()), 0xEE));
  for (const std::int32_t reference : s.references) {
    payload.I32(reference);
  }
  payload.Raw(s.weightSizes);
  payload.Raw(Bytes(PaddingToFour(start + 12 + payload.bytes().size()), 0xEE));
  for (const RcnWeight& weight : s.weights) {
    payload.U32(weight.group).F32(weight.weight);
  }
  return MakeTag(20, payload);
}

// In version 2 the padding is counted from the start of each block.
Bytes WrittenSubObj(const SubObj& s) {
  Fields block1;
  if (!s.sizes.empty()) {
    block1.Raw(s.sizes).Zeros(PaddingToFour(s.sizes.size()));
    for (const std::int32_t reference : s.references) {
      block1.I32(reference);
    }
  }
  Fields block2;
  if (!s.weightSizes.empty()) {
    block2.Raw(s.weightSizes).Zeros(PaddingToFour(s.weightSizes.size()));
    for (const RcnWeight& weight : s.weights) {
      block2.U32(weight.group).F32(weight.weight);
    }
  }
  Fields payload;
  payload.U32(0)
      .U32(static_cast<std::uint32_t>(s.sizes.size()))
      .U32(static_cast<std::uint32_t>(s.weightSizes.size()))
      .U32(static_cast<std::uint32_t>(block1.bytes().size()))
      .U32(static_cast<std::uint32_t>(block2.bytes().size()))
      .Raw(block1)
      .Raw(block2);
  payload.Zeros((16 - (12 + payload.bytes().size()) % 16) % 16);
  return BuildV2(V2{20, 32, payload});
}

Tag RcnTag(std::int32_t first, std::vector<Tag> children = {}) {
  return MakeTag(19, Fields().I32(first).I32(first + 1).I32(first + 2).I32(first + 3),
                 std::move(children));
}

Tag Mesh(std::vector<Tag> children) {
  return MakeTag(5, Fields().I32(0).U32(4).U32(0).U32(0).U32(0), std::move(children));
}

// Six simulation vertices, so references 0 to 5 are valid.
Tag SixSimVertices() {
  Fields payload;
  payload.U32(0).U32(0).U32(6).Zeros(8);
  for (std::int32_t i = 0; i < 6; ++i) {
    payload.U32(0).I32(100 + i);
  }
  return MakeTag(8, payload);
}

// A mesh whose RCN groups start at a file offset of 2 or 0 modulo 4: a leaf with two extra
// bytes (read only up to its count) moves everything after it.
Bytes RcnFile(const SubObj& subObj, bool misaligned) {
  Tag filler = MakeTag(7, Fields().U32(0).U32(0).Zeros(12).Zeros(misaligned ? 2 : 0));
  // Root 32, StrTbl 64, SimMesh 36, AssignSimVtx 80, filler 32 or 34, SimMesh_RCN 32.
  const std::size_t start = 32 + 64 + 36 + 80 + filler.payload.size() + 12 + 32;
  EXPECT_EQ(start % 4, misaligned ? 2u : 0u);
  return BuildFile(Root(
      {StrTbl({"m"}), Mesh({SixSimVertices(), filler, RcnTag(1, {RcnSubObj(subObj, start)})})}));
}

TEST(RcnSubObjTest, GroupsAreCarriedWithTheirPaddingCountedFromEachBlock) {
  struct Case {
    const char* what;
    SubObj subObj;
    bool misaligned;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"five sizes, a group of size 0, a reference to the last group",
       Groups({1, 0, 2, 1, 1}, {0, 5, 1, 2, 3}, {2, 1}, {{4, 0.5f}, {0, 0.25f}, {3, 1.0f}}), true,
       false},
      {"four sizes need no padding", Groups({1, 1, 1, 1}, {0, 1, 2, 3}), false, false},
      {"no groups at all", Groups({}, {}), true, false},
      {"a negative group count holds no groups", Groups({}, {}, {}, {}, 0xFFFFFFFF), false, false},
      {"reference past the simulation vertices", Groups({1}, {6}), true, true},
      {"negative reference", Groups({1}, {-1}), false, true},
      {"weighted reference to a group past the last", Groups({1, 1}, {0, 1}, {1}, {{2, 1.0f}}),
       true, true},
      {"group count beyond the file", Groups({}, {}, {}, {}, 0x7FFFFFFF), false, true},
  };
  // Each row runs on its own: a failed assertion ends that row only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    [&] {
      const Converted result = Convert(RcnFile(c.subObj, c.misaligned));
      if (c.fails) {
        EXPECT_TRUE(result.threw);
        return;
      }
      ASSERT_EQ(result.outcome, FileOutcome::kConverted);
      const WalkedTag root = WalkV2(result.output);
      const WalkedTag& rcn = root.children[1].children[0].children[2];
      EXPECT_EQ(
          rcn.own,
          Bytes(Fields().U32(19).U32(32).U32(rcn.sTotalSize).U32(1).I32(1).I32(2).I32(3).I32(4)));
      EXPECT_EQ(rcn.children[0].own, WrittenSubObj(c.subObj));
    }();
  }
}

TEST(RcnTest, EveryRcnTagOfAMeshCarriesAllItsValues) {
  const Converted result = Convert(BuildFile(Root({StrTbl({"m"}), Mesh({RcnTag(1), RcnTag(5)})})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  Fields expected;
  expected.U32(19).U32(48).U32(48).U32(0);
  for (std::int32_t value = 1; value <= 8; ++value) {
    expected.I32(value);
  }
  for (const WalkedTag& rcn : root.children[1].children[0].children) {
    EXPECT_EQ(rcn.own, Bytes(expected));
  }
}

}  // namespace
}  // namespace qvrtest
