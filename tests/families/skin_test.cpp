#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>

#include "document/cloth_document.h"
#include "document/records.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/named_fields.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;

const std::vector<std::string> kNodes = {"n0", "n1", "n0", "n3"};

// A file of one mesh of five vertices over the node table.
Bytes SkinFile(std::vector<Tag> children, std::vector<std::string> nodes = kNodes) {
  return MeshFile(std::move(children), {.nodes = std::move(nodes), .mesh = {.vertexCount = 5}});
}

std::vector<WalkedTag> WrittenChildren(const Converted& result) {
  return MeshCollectionChildren(result.output);
}

TEST(SkinTest, IsWrittenWithTheNodeListRebuiltFromTheSlotsRead) {
  const Vec4Bits a0 = {kNaNBits, 1, 2, 3}, a1 = {kNegativeZero, 0, 0, 0}, b0 = {4, 5, 6, 7},
                 b1 = {8, 9, 10, 11};
  struct Case {
    const char* name;
    Tag skin;
    NamedFields expected;  // the whole written tag
  };
  const Case cases[] = {
      // References: n3, n0 (table 2), n0 (table 0), n1 (used by no read slot). Vertex 0 reads
      // two slots (counts 2, 2) and skips the third; vertex 1 reads slot 0 alone, whose count 0
      // leaves its garbage slots unread.
      {"slots read and skipped",
       Skin({.nodeReferences = {3, 2, 0, 1},
             .vectorsA = {a0, a1},
             .vectorsB = {b0, b1},
             .slotsPerVertex = 3,
             .slots = {{{2, 1, 0.25f}, {2, 0, 0.5f}, {0, 3, 9.0f}},
                       {{0, 2, 0.75f}, {7, 99, 1.0f}, {7, 99, 1.0f}}}}),
       NamedFields()
           .Header(kTagSkin, 32, 144)
           .U32("node count", 2)
           .U32("the mesh's vertex count", 5)
           .U32("slots per vertex: the most read", 2)
           .U32("one", 1)
           .Zeros("padding", 4)
           .Vec4("first vector 0", a0)
           .Vec4("first vector 1", a1)
           .Vec4("second vector 0", b0)
           .Vec4("second vector 1", b1)
           .I32("node 0: n0", 0)
           .I32("node 1: n3", 3)
           .Row("vertex 0 slot 0 {count, node, weight}", Fields().U16(2).U16(0).F32(0.25f))
           .Row("vertex 0 slot 1 {count, node, weight}", Fields().U16(2).U16(1).F32(0.5f))
           .Zeros("vertex 1 slots: none", 16)
           .Zeros("padding", 8)},
      {"no slots, no nodes",
       Skin({.nodeReferences = {1}, .vectorsA = {{1, 2, 3, 4}}, .vectorsB = {{5, 6, 7, 8}}}),
       NamedFields()
           .Header(kTagSkin, 32, 64)
           .U32("node count", 0)
           .U32("the mesh's vertex count", 5)
           .U32("slots per vertex", 0)
           .U32("one", 1)
           .Zeros("padding", 4)
           .Vec4("first vector 0", {1, 2, 3, 4})
           .Vec4("second vector 0", {5, 6, 7, 8})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = Convert(SkinFile({c.skin}));
    ASSERT_EQ(result.outcome, FileOutcome::kConverted);
    EXPECT_TRUE(SameBytes(WrittenChildren(result).at(0).own, c.expected));
  }
}

TEST(SkinTest, EverySkinTagOfAMeshCarriesAllOfThem) {
  const Tag first = Skin({.nodeReferences = {0},
                          .vectorsA = {{1, 1, 1, 1}},
                          .vectorsB = {{2, 2, 2, 2}},
                          .slotsPerVertex = 1,
                          .slots = {{{1, 0, 1.0f}}}});
  const Tag second = Skin({.nodeReferences = {3},
                           .vectorsA = {{3, 3, 3, 3}},
                           .vectorsB = {{4, 4, 4, 4}},
                           .slotsPerVertex = 2,
                           .slots = {{{2, 0, 1.0f}, {2, 0, 2.0f}}}});
  const Converted result = Convert(SkinFile({first, second}));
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
  EXPECT_TRUE(
      SameBytes(Slice(skin.own, 32 + 72, 32),
                NamedFields()
                    .Row("vertex 0 slot 0 {count, node, weight}", Fields().U16(1).U16(0).F32(1.0f))
                    .Zeros("vertex 0 slot 1", 8)
                    .Row("vertex 1 slot 0", Fields().U16(2).U16(1).F32(1.0f))
                    .Row("vertex 1 slot 1", Fields().U16(2).U16(1).F32(2.0f)),
                32 + 72));
}

TEST(SkinTest, FailuresEndTheFile) {
  const Vec4Bits v = {0, 0, 0, 0};
  struct Case {
    const char* name;
    Tag tag;
    std::vector<std::string> nodes;
  };
  const std::vector<Case> cases = {
      {"slot node not below N",
       Skin({.nodeReferences = {0},
             .vectorsA = {v},
             .vectorsB = {v},
             .slotsPerVertex = 1,
             .slots = {{{1, 1, 1.0f}}}}),
       {"a"}},
      {"reference past the node table",
       Skin({.nodeReferences = {1}, .vectorsA = {v}, .vectorsB = {v}}),
       {"a"}},
      {"negative reference",
       Skin({.nodeReferences = {-1}, .vectorsA = {v}, .vectorsB = {v}}),
       {"a"}},
      {"no node table", Skin({.nodeReferences = {0}, .vectorsA = {v}, .vectorsB = {v}}), {}},
      {"count word above the slots read",
       Skin({.nodeReferences = {0},
             .vectorsA = {v},
             .vectorsB = {v},
             .slotsPerVertex = 2,
             .slots = {{{2, 0, 1.0f}, {3, 0, 1.0f}}}}),
       {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Convert(SkinFile({c.tag}, c.nodes)).threw) << c.name;
  }
}

// Skins of these first vectors (the second ones zero), without nodes or slots.
Tag SkinOfVectors(const std::vector<Vec4Bits>& vectorsA) {
  return Skin({.vectorsA = vectorsA, .vectorsB = std::vector<Vec4Bits>(vectorsA.size())});
}

// Every SkinCalc tag of a mesh writes the last one's indices, each the position of the first
// vector equal to the one selected, among the vectors of every skin tag.
TEST(SkinCalcTest, IndicesNameTheFirstEqualVector) {
  struct Case {
    const char* name;
    std::vector<Tag> children;
    NamedFields expected;  // every written SkinCalc tag
  };
  const Case cases[] = {
      // 2 and 5 are equal; 1 and 3 differ only in the sign of zero; 4 holds a NaN.
      {"zeros of both signs, a NaN and a repeated vector",
       {SkinOfVectors({{1, 1, 1, 1},
                       {0, 0, 0, 0},
                       {2, 2, 2, 2},
                       {kNegativeZero, 0, 0, 0},
                       {kNaNBits, 0, 0, 0},
                       {2, 2, 2, 2}}),
        SkinCalc({1}), SkinCalc({2}), SkinCalc({5, 4, 3, 0})},
       NamedFields()
           .Header(kTagSkinCalc, 16, 32)
           .U32("index count", 4)
           .I32("5: as 2", 2)
           .I32("4: a NaN equals nothing", -1)
           .I32("3: as 1", 1)
           .I32("0", 0)},
      // The second skin's vector 0 equals the first skin's vector 1: selected as position 2, it
      // is written as 1; the second skin's vector 1 is new and keeps its position 3.
      {"the vectors of every skin tag",
       {SkinOfVectors({{7, 7, 7, 7}, {1, 2, 3, 4}}), SkinOfVectors({{1, 2, 3, 4}, {5, 6, 7, 8}}),
        SkinCalc({3, 2, 0})},
       NamedFields()
           .Header(kTagSkinCalc, 16, 32)
           .U32("index count", 3)
           .I32("3: new", 3)
           .I32("2: as 1", 1)
           .I32("0", 0)
           .Zeros("padding", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = Convert(SkinFile(c.children));
    ASSERT_EQ(result.outcome, FileOutcome::kConverted);
    std::size_t calcs = 0;
    for (const WalkedTag& written : WrittenChildren(result)) {
      if (written.type == kTagSkinCalc) {
        ++calcs;
        EXPECT_TRUE(SameBytes(written.own, c.expected)) << "SkinCalc " << calcs;
      }
    }
    EXPECT_EQ(calcs, static_cast<std::size_t>(
                         std::count_if(c.children.begin(), c.children.end(),
                                       [](const Tag& tag) { return tag.type == kTagSkinCalc; })));
  }
}

TEST(SkinCalcTest, ManyRepeatedVectorsNameTheirFirstEqualAsAScanWould) {
  // Thousands of vectors from a small pool of components (zeros of both signs, NaNs among
  // them), selected in reverse: every index must be what a scan in order finds.
  const std::uint32_t pool[] = {0, kNegativeZero, 0x3F800000, kNaNBits, 0x40000000};
  std::vector<Vec4Bits> vectors;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    vectors.push_back({pool[i % 5], pool[(i / 5) % 5], pool[(i / 25) % 5], i % 7 == 0 ? i : 0});
  }
  const auto equal = [](const Vec4Bits& a, const Vec4Bits& b) {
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
  const Converted result = Convert(SkinFile({SkinOfVectors(vectors), SkinCalc(selected)}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes own = WrittenChildren(result).at(1).own;
  ASSERT_GE(own.size(), 12 + expected.bytes().size());
  EXPECT_EQ(Slice(own, 12, expected.bytes().size()), expected.bytes());
}

TEST(SkinCalcTest, IndexOutsideTheSkinVectorsFails) {
  const Tag skin = SkinOfVectors({{1, 1, 1, 1}});
  EXPECT_TRUE(Convert(SkinFile({SkinCalc({0}), skin})).threw);  // before any skin
  EXPECT_TRUE(Convert(SkinFile({skin, SkinCalc({1})})).threw);
}

TEST(SkinPasteTest, ValuesPassUnchangedAndTheLastTagWins) {
  const Converted result = Convert(SkinFile({SkinPaste({9}), SkinPaste({7, 0xFFFFFFFF, 3})}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const NamedFields expected = NamedFields()
                                   .Header(kTagSkinPaste, 16, 32)
                                   .U32("value count", 3)
                                   .U32("value 0", 7)
                                   .U32("value 1", 0xFFFFFFFF)
                                   .U32("value 2", 3)
                                   .Zeros("padding", 4);
  const auto written = WrittenChildren(result);
  EXPECT_TRUE(SameBytes(written.at(0).own, expected));
  EXPECT_TRUE(SameBytes(written.at(1).own, expected));
}

}  // namespace
}  // namespace qvrtest
