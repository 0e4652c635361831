#include <gtest/gtest.h>

#include <optional>

#include "support/convert.h"
#include "support/fixtures.h"
#include "support/named_fields.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

RcnSubObjFields Groups(std::vector<std::uint8_t> sizes, std::vector<std::int32_t> references,
                       std::vector<std::uint8_t> weightSizes = {},
                       std::vector<RcnWeight> weights = {},
                       std::optional<std::uint32_t> groupCountWord = std::nullopt) {
  return RcnSubObjFields{.groupSizes = std::move(sizes),
                         .references = std::move(references),
                         .weightGroupSizes = std::move(weightSizes),
                         .weights = std::move(weights),
                         .groupCountWord = groupCountWord};
}

std::size_t PaddingToFour(std::size_t offset) {
  return (4 - offset % 4) % 4;
}

// The version-1 tag for a file offset `start`: its words not read are 0x55, 0x66 and 0x77, and
// its inner padding is counted from the file start and filled with 0xEE, which the decoder must
// pass over unread.
Tag GroupsTag(RcnSubObjFields groups, std::size_t start) {
  groups.unread = {0x55, 0x66, 0x77};
  groups.fileOffset = start;
  groups.padding = 0xEE;
  return RcnSubObj(groups);
}

// In version 2 the padding is counted from the start of each block.
NamedFields WrittenSubObj(const RcnSubObjFields& s) {
  Fields block1;
  if (!s.groupSizes.empty()) {
    block1.Raw(s.groupSizes).Zeros(PaddingToFour(s.groupSizes.size()));
    for (const std::int32_t reference : s.references) {
      block1.I32(reference);
    }
  }
  Fields block2;
  if (!s.weightGroupSizes.empty()) {
    block2.Raw(s.weightGroupSizes).Zeros(PaddingToFour(s.weightGroupSizes.size()));
    for (const RcnWeight& weight : s.weights) {
      block2.U32(weight.group).F32(weight.weight);
    }
  }
  const std::size_t payload = 20 + block1.bytes().size() + block2.bytes().size();
  const std::size_t padding = (16 - (12 + payload) % 16) % 16;
  return NamedFields()
      .Header(kTagRcnSubObj, 32, static_cast<std::uint32_t>(12 + payload + padding))
      .U32("child count", 0)
      .U32("group count", static_cast<std::uint32_t>(s.groupSizes.size()))
      .U32("weighted group count", static_cast<std::uint32_t>(s.weightGroupSizes.size()))
      .U32("group block length", static_cast<std::uint32_t>(block1.bytes().size()))
      .U32("weight block length", static_cast<std::uint32_t>(block2.bytes().size()))
      .Row("group block: sizes, padding, references", block1)
      .Row("weight block: sizes, padding, weights", block2)
      .Zeros("padding", padding);
}

// A mesh whose RCN groups start at a file offset of 2 or 0 modulo 4: a leaf with two extra
// bytes (read only up to its count) moves everything after it.
Bytes RcnFile(const RcnSubObjFields& groups, bool misaligned) {
  const Tag filler = AssignSubObjVtx({}).Pad(misaligned ? 2 : 0);
  // Root 32, StrTbl 64, SimMesh 36, AssignSimVtx 80, filler 32 or 34, SimMesh_RCN 32.
  const std::size_t start = 32 + 64 + 36 + 80 + filler.payload.size() + 12 + 32;
  EXPECT_EQ(start % 4, misaligned ? 2u : 0u);
  // Six simulation vertices, so references 0 to 5 are valid.
  const Tag simVertices = AssignSimVtx({100, 101, 102, 103, 104, 105});
  return MeshFile({simVertices, filler, Rcn({1, 2, 3, 4}, {GroupsTag(groups, start)})});
}

TEST(RcnSubObjTest, GroupsAreCarriedWithTheirPaddingCountedFromEachBlock) {
  struct Case {
    const char* what;
    RcnSubObjFields subObj;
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
      EXPECT_TRUE(SameBytes(rcn.own, NamedFields()
                                         .Header(kTagRcn, 32, rcn.sTotalSize)
                                         .U32("child count", 1)
                                         .Row("values", Fields().I32(1).I32(2).I32(3).I32(4))));
      EXPECT_TRUE(SameBytes(rcn.children[0].own, WrittenSubObj(c.subObj)));
    }();
  }
}

TEST(RcnTest, EveryRcnTagOfAMeshCarriesAllItsValues) {
  const Converted result = Convert(MeshFile({Rcn({1, 2, 3, 4}), Rcn({5, 6, 7, 8})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const NamedFields expected =
      NamedFields()
          .Header(kTagRcn, 48, 48)
          .U32("child count", 0)
          .Row("the first tag's values", Fields().I32(1).I32(2).I32(3).I32(4))
          .Row("the second tag's values", Fields().I32(5).I32(6).I32(7).I32(8));
  for (const WalkedTag& rcn : MeshCollectionChildren(result.output)) {
    EXPECT_TRUE(SameBytes(rcn.own, expected));
  }
}

}  // namespace
}  // namespace qvrtest
