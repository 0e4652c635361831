#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "document/cloth_document.h"
#include "document/records.h"
#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;

using Vec = std::array<std::uint32_t, 4>;
struct Slot {
  std::uint16_t count;
  std::uint16_t node;
  float weight;
};

Tag Skin(const std::vector<std::int32_t>& references, const std::vector<Vec>& vectorsA,
         const std::vector<Vec>& vectorsB, std::uint32_t slotsPerVertex,
         const std::vector<std::vector<Slot>>& slots) {
  Fields fields;
  fields.U32(static_cast<std::uint32_t>(references.size()))
      .U32(static_cast<std::uint32_t>(vectorsA.size()))
      .U32(slotsPerVertex)
      .Zeros(8);
  for (const auto* list : {&vectorsA, &vectorsB}) {
    for (const Vec& v : *list) {
      fields.U32(v[0]).U32(v[1]).U32(v[2]).U32(v[3]);
    }
  }
  for (const std::int32_t reference : references) {
    fields.I32(reference);
  }
  for (const auto& vertex : slots) {
    for (const Slot& slot : vertex) {
      fields.U16(slot.count).U16(slot.node).F32(slot.weight);
    }
  }
  return MakeTag(21, fields);
}

Tag Indices(std::uint32_t type, const std::vector<std::uint32_t>& values) {
  Fields fields;
  fields.U32(static_cast<std::uint32_t>(values.size()));
  for (const std::uint32_t value : values) {
    fields.U32(value);
  }
  return MakeTag(type, fields);
}

Bytes MeshFile(std::vector<Tag> children,
               std::vector<std::string> nodes = {"n0", "n1", "n0", "n3"}) {
  return BuildFile(
      Root({NodeTbl(nodes), StrTbl({"m"}),
            MakeTag(5, Fields().I32(0).U32(5).U32(0).U32(0).U32(0), std::move(children))}));
}

std::vector<WalkedTag> WrittenChildren(const Converted& result) {
  return WalkV2(result.output).children.at(2).children.at(0).children;
}

TEST(SkinTest, NodeListIsRebuiltFromTheSlotsRead) {
  // References: n3, n0 (table 2), n0 (table 0), n1 (used by no read slot).
  // Vertex 0 reads two slots (counts 2, 2) and skips the third; vertex 1 reads slot 0 alone,
  // whose count 0 leaves its garbage slots unread.
  const Vec a0 = {kNaNBits, 1, 2, 3}, a1 = {kNegativeZero, 0, 0, 0}, b0 = {4, 5, 6, 7},
            b1 = {8, 9, 10, 11};
  const Tag skin = Skin(
      {3, 2, 0, 1}, {a0, a1}, {b0, b1}, 3,
      {{{2, 1, 0.25f}, {2, 0, 0.5f}, {0, 3, 9.0f}}, {{0, 2, 0.75f}, {7, 99, 1.0f}, {7, 99, 1.0f}}});
  const Converted result = Convert(MeshFile({skin}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes expected = Fields()
                             .U32(21)
                             .U32(32)
                             .U32(144)
                             .U32(2)
                             .U32(5)
                             .U32(2)
                             .U32(1)
                             .Zeros(4)
                             .U32(a0[0])
                             .U32(a0[1])
                             .U32(a0[2])
                             .U32(a0[3])
                             .U32(a1[0])
                             .U32(a1[1])
                             .U32(a1[2])
                             .U32(a1[3])
                             .U32(b0[0])
                             .U32(b0[1])
                             .U32(b0[2])
                             .U32(b0[3])
                             .U32(b1[0])
                             .U32(b1[1])
                             .U32(b1[2])
                             .U32(b1[3])
                             .I32(0)
                             .I32(3)
                             .U16(2)
                             .U16(0)
                             .F32(0.25f)
                             .U16(2)
                             .U16(1)
                             .F32(0.5f)
                             .Zeros(16)
                             .Zeros(8);
  EXPECT_EQ(WrittenChildren(result).at(0).own, expected);
}

TEST(SkinTest, NoSlotsWritesNoNodes) {
  const Converted result = Convert(MeshFile({Skin({1}, {{1, 2, 3, 4}}, {{5, 6, 7, 8}}, 0, {{}})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(WrittenChildren(result).at(0).own, Bytes(Fields()
                                                         .U32(21)
                                                         .U32(32)
                                                         .U32(64)
                                                         .U32(0)
                                                         .U32(5)
                                                         .U32(0)
                                                         .U32(1)
                                                         .Zeros(4)
                                                         .U32(1)
                                                         .U32(2)
                                                         .U32(3)
                                                         .U32(4)
                                                         .U32(5)
                                                         .U32(6)
                                                         .U32(7)
                                                         .U32(8)));
}

TEST(SkinTest, EverySkinTagOfAMeshCarriesAllOfThem) {
  const Tag first = Skin({0}, {{1, 1, 1, 1}}, {{2, 2, 2, 2}}, 1, {{{1, 0, 1.0f}}});
  const Tag second = Skin({3}, {{3, 3, 3, 3}}, {{4, 4, 4, 4}}, 2, {{{2, 0, 1.0f}, {2, 0, 2.0f}}});
  const Converted result = Convert(MeshFile({first, second}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const auto written = WrittenChildren(result);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].own, written[1].own);
  const WalkedTag& skin = written[0];
  EXPECT_EQ(skin.Word(12), 2u);  // n0 and n3
  EXPECT_EQ(skin.Word(20), 2u);  // the larger count
  // Vector lists of both tags, then the nodes, then two vertices of two slots.
  EXPECT_EQ(skin.Word(32 + 16), 3u);
  EXPECT_EQ(skin.Word(32 + 64), 0u);
  EXPECT_EQ(skin.Word(32 + 68), 3u);
  EXPECT_EQ(
      Slice(skin.own, 32 + 72, 32),
      Bytes(Fields().U16(1).U16(0).F32(1.0f).Zeros(8).U16(2).U16(1).F32(1.0f).U16(2).U16(1).F32(
          2.0f)));
}

TEST(SkinTest, FailuresEndTheFile) {
  const Vec v = {0, 0, 0, 0};
  struct Case {
    const char* name;
    Tag tag;
    std::vector<std::string> nodes;
  };
  const std::vector<Case> cases = {
      {"slot node not below N", Skin({0}, {v}, {v}, 1, {{{1, 1, 1.0f}}}), {"a"}},
      {"reference past the node table", Skin({1}, {v}, {v}, 0, {{}}), {"a"}},
      {"negative reference", Skin({-1}, {v}, {v}, 0, {{}}), {"a"}},
      {"no node table", Skin({0}, {v}, {v}, 0, {{}}), {}},
      {"count word above the slots read",
       Skin({0}, {v}, {v}, 2, {{{2, 0, 1.0f}, {3, 0, 1.0f}}}),
       {"a"}},
      {"vectors beyond the file",
       MakeTag(21, Fields().U32(0).U32(0x08000000).U32(0).Zeros(8 + 64)),
       {"a"}},
      {"references beyond the file",
       MakeTag(21, Fields().U32(0x40000000).U32(0).U32(0).Zeros(8 + 16)),
       {"a"}},
      {"slots beyond the file",
       MakeTag(21, Fields().U32(0).U32(1).U32(0xFFFFFFFF).Zeros(8 + 32).U16(0).U16(0).F32(0)),
       {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Convert(MeshFile({c.tag}, c.nodes)).threw) << c.name;
  }
}

TEST(SkinCalcTest, IndicesNameTheFirstEqualVector) {
  // 2 and 5 are equal; 1 and 3 differ only in the sign of zero; 4 holds a NaN.
  const Tag skin =
      Skin({},
           {{1, 1, 1, 1},
            {0, 0, 0, 0},
            {2, 2, 2, 2},
            {kNegativeZero, 0, 0, 0},
            {kNaNBits, 0, 0, 0},
            {2, 2, 2, 2}},
           {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0,
           {{}, {}, {}, {}, {}, {}});
  const Converted result =
      Convert(MeshFile({skin, Indices(10, {1}), Indices(10, {2}), Indices(10, {5, 4, 3, 0})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const auto written = WrittenChildren(result);
  const Bytes expected = Fields().U32(10).U32(16).U32(32).U32(4).I32(2).I32(-1).I32(1).I32(0);
  for (std::size_t tag = 1; tag <= 3; ++tag) {
    EXPECT_EQ(written.at(tag).own, expected) << tag;  // the last tag's list, in every one
  }
}

TEST(SkinCalcTest, VectorsOfEverySkinTagAreSearched) {
  // The second skin's vector 0 equals the first skin's vector 1: selected as position 2, it is
  // written as 1; the second skin's vector 1 is new and keeps its position 3.
  const Tag first =
      Skin({}, {{7, 7, 7, 7}, {1, 2, 3, 4}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, {{}, {}});
  const Tag second =
      Skin({}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, {{}, {}});
  const Converted result = Convert(MeshFile({first, second, Indices(10, {3, 2, 0})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(WrittenChildren(result).at(2).own,
            Bytes(Fields().U32(10).U32(16).U32(32).U32(3).I32(3).I32(1).I32(0).Zeros(4)));
}

TEST(SkinCalcTest, ManyRepeatedVectorsNameTheirFirstEqualAsAScanWould) {
  // Thousands of vectors from a small pool of components (zeros of both signs, NaNs among
  // them), selected in reverse: every index must be what a scan in order finds.
  const std::uint32_t pool[] = {0, kNegativeZero, 0x3F800000, kNaNBits, 0x40000000};
  std::vector<Vec> vectors;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    vectors.push_back({pool[i % 5], pool[(i / 5) % 5], pool[(i / 25) % 5], i % 7 == 0 ? i : 0});
  }
  const auto equal = [](const Vec& a, const Vec& b) {
    for (int k = 0; k < 4; ++k) {
      if (!(std::bit_cast<float>(a[k]) == std::bit_cast<float>(b[k]))) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::uint32_t> selected;
  Fields expected;  // the payload after the header
  expected.U32(3000);
  for (std::uint32_t i = 3000; i-- > 0;) {
    selected.push_back(i);
    std::int32_t first = -1;
    for (std::uint32_t j = 0; j < vectors.size() && first < 0; ++j) {
      first = equal(vectors[j], vectors[i]) ? static_cast<std::int32_t>(j) : -1;
    }
    expected.I32(first);
  }
  const Tag skin = Skin({}, vectors, std::vector<Vec>(vectors.size()), 0,
                        std::vector<std::vector<Slot>>(vectors.size()));
  const Converted result = Convert(MeshFile({skin, Indices(10, selected)}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes own = WrittenChildren(result).at(1).own;
  ASSERT_GE(own.size(), 12 + expected.bytes().size());
  EXPECT_EQ(Slice(own, 12, expected.bytes().size()), expected.bytes());
}

TEST(SkinCalcTest, IndexOutsideTheSkinVectorsFails) {
  const Tag skin = Skin({}, {{1, 1, 1, 1}}, {{0, 0, 0, 0}}, 0, {{}});
  EXPECT_TRUE(Convert(MeshFile({Indices(10, {0}), skin})).threw);  // before any skin
  EXPECT_TRUE(Convert(MeshFile({skin, Indices(10, {1})})).threw);
  EXPECT_TRUE(Convert(MeshFile({skin, MakeTag(10, Fields().U32(2).U32(0))})).threw);
}

TEST(SkinPasteTest, ValuesPassUnchangedAndTheLastTagWins) {
  const Converted result = Convert(MeshFile({Indices(11, {9}), Indices(11, {7, 0xFFFFFFFF, 3})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes expected =
      Fields().U32(11).U32(16).U32(32).U32(3).U32(7).U32(0xFFFFFFFF).U32(3).Zeros(4);
  const auto written = WrittenChildren(result);
  EXPECT_EQ(written.at(0).own, expected);
  EXPECT_EQ(written.at(1).own, expected);
  EXPECT_TRUE(Convert(MeshFile({MakeTag(11, Fields().U32(3).U32(1))})).threw);
}

}  // namespace
}  // namespace qvrtest
