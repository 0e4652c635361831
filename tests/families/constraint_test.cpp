#include <gtest/gtest.h>

#include "document/cloth_document.h"
#include "document/records.h"
#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;
constexpr std::uint32_t kOne = 0x3F800000;

Bytes MeshFile(std::vector<Tag> children) {
  return BuildFile(Root({StrTbl({"m"}), MakeTag(5, Fields().I32(0).U32(4).U32(0).U32(0).U32(0),
                                                std::move(children))}));
}

// The written children of the mesh's collection.
std::vector<WalkedTag> WrittenChildren(const Converted& result) {
  return WalkV2(result.output).children.at(1).children.at(0).children;
}

struct LayoutCase {
  const char* name;
  Tag input;
  Bytes expected;  // the whole written tag
};

TEST(ConstraintTest, LayoutsAreWrittenAsVersionTwo) {
  const Bytes junk = Fields().U32(0xDEADBEEF).U32(0xCAFEF00D).U32(0x12345678);
  const std::vector<LayoutCase> cases = {
      {"standard link: bytes 20 to 31 become zero",
       MakeTag(13, Fields()
                       .U32(2)
                       .I32(-5)
                       .Raw(junk)
                       .U16(1)
                       .U16(65535)
                       .F32Bits(kNaNBits)
                       .F32Bits(kNegativeZero)
                       .F32(2)
                       .U16(3)
                       .U16(4)
                       .F32(5)
                       .F32(6)
                       .F32(7)),
       Fields()
           .U32(13)
           .U32(32)
           .U32(64)
           .U32(2)
           .I32(-5)
           .Zeros(12)
           .U16(1)
           .U16(65535)
           .F32Bits(kNaNBits)
           .F32Bits(kNegativeZero)
           .F32(2)
           .U16(3)
           .U16(4)
           .F32(5)
           .F32(6)
           .F32(7)},
      {"bend link, no entries", MakeTag(14, Fields().U32(0).I32(9).Raw(junk)),
       Fields().U32(14).U32(32).U32(32).U32(0).I32(9).Zeros(12)},
      {"fixation, odd count padded",
       MakeTag(16, Fields().U32(3).U32(0x10000).F32Bits(kNaNBits).U32(2).F32(1).U32(3).F32(-1)),
       Fields()
           .U32(16)
           .U32(16)
           .U32(48)
           .U32(3)
           .U32(0x10000)
           .F32Bits(kNaNBits)
           .U32(2)
           .F32(1)
           .U32(3)
           .F32(-1)
           .Zeros(8)},
      {"stretch link, 32-bit vertices, trailing bytes dropped",
       MakeTag(
           33,
           Fields().U32(1).U32(0x10001).U32(0x20002).F32(1).F32Bits(kNegativeZero).U32(0xFFFFFFFF)),
       Fields().U32(33).U32(16).U32(32).U32(1).U32(0x10001).U32(0x20002).F32(1).F32Bits(
           kNegativeZero)},
      {"bending stiffness: 1.0 at 20, odd count padded",
       MakeTag(56, Fields()
                       .U32(1)
                       .I32(7)
                       .Raw(junk)
                       .U16(8)
                       .U16(9)
                       .U32(0xA5A5A5A5)
                       .F32(1)
                       .F32(2)
                       .F32Bits(kNaNBits)
                       .F32(4)),
       Fields()
           .U32(56)
           .U32(32)
           .U32(64)
           .U32(1)
           .I32(7)
           .U32(kOne)
           .Zeros(8)
           .U16(8)
           .U16(9)
           .U32(0xA5A5A5A5)
           .F32(1)
           .F32(2)
           .F32Bits(kNaNBits)
           .F32(4)
           .Zeros(8)},
      {"force: zero word and padding after the four values",
       MakeTag(12, Fields()
                       .U32(1)
                       .F32(1)
                       .F32Bits(kNaNBits)
                       .F32(3)
                       .F32Bits(kNegativeZero)
                       .Raw(junk)
                       .U32(1)
                       .U32(0x70000)
                       .F32(0.5f)),
       Fields()
           .U32(12)
           .U32(48)
           .U32(64)
           .U32(1)
           .F32(1)
           .F32Bits(kNaNBits)
           .F32(3)
           .F32Bits(kNegativeZero)
           .U32(0)
           .Zeros(12)
           .U32(0x70000)
           .F32(0.5f)
           .Zeros(8)},
  };
  for (const LayoutCase& c : cases) {
    const Converted result = Convert(MeshFile({c.input}));
    EXPECT_EQ(result.outcome, FileOutcome::kConverted) << c.name;
    if (result.outcome == FileOutcome::kConverted) {
      EXPECT_EQ(WrittenChildren(result).at(0).own, c.expected) << c.name;
    }
  }
}

TEST(ConstraintTest, EveryTagOfAKindWritesTheFirstRecord) {
  const Tag first = MakeTag(33, Fields().U32(1).U32(1).U32(2).F32(1).F32(2));
  const Tag second =
      MakeTag(33, Fields().U32(2).U32(3).U32(4).F32(3).F32(4).U32(5).U32(6).F32(5).F32(6));
  auto loaded = LoadDocument(MeshFile({first, second}));
  EXPECT_EQ(loaded->root().children[1]->simMesh->constraints.size(), 2u);

  const Converted result = Convert(MeshFile({first, second}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const auto written = WrittenChildren(result);
  const Bytes expected = Fields().U32(33).U32(16).U32(32).U32(1).U32(1).U32(2).F32(1).F32(2);
  EXPECT_EQ(written.at(0).own, expected);
  EXPECT_EQ(written.at(1).own, expected);
}

TEST(ConstraintTest, EveryForceTagWritesTheLastOne) {
  const Tag first =
      MakeTag(12, Fields().U32(1).F32(1).F32(1).F32(1).F32(1).Zeros(16).U32(1).F32(1));
  const Tag second = MakeTag(
      12, Fields().U32(2).F32(2).F32(2).F32(2).F32(2).Zeros(16).U32(2).F32(2).U32(3).F32(3));
  const Converted result = Convert(MeshFile({first, second}));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes expected = Fields()
                             .U32(12)
                             .U32(48)
                             .U32(64)
                             .U32(2)
                             .F32(2)
                             .F32(2)
                             .F32(2)
                             .F32(2)
                             .U32(0)
                             .Zeros(12)
                             .U32(2)
                             .F32(2)
                             .U32(3)
                             .F32(3);
  const auto written = WrittenChildren(result);
  EXPECT_EQ(written.at(0).own, expected);
  EXPECT_EQ(written.at(1).own, expected);
}

// The entries pass through unchanged, so the records keep them as they stand in the file, each of
// its kind's size; the values version 1 does not carry are never written.
TEST(ConstraintTest, DecodedRecordsKeepTheirEntriesAsTheFileHasThem) {
  auto loaded = LoadDocument(MeshFile({
      MakeTag(16, Fields().U32(1).U32(5).F32(2)),
      MakeTag(33, Fields().U32(1).U32(1).U32(2).F32(3).F32(4)),
      MakeTag(56,
              Fields().U32(1).I32(0).Zeros(12).U16(1).U16(2).U32(3).F32(1).F32(2).F32(3).F32(4)),
  }));
  const auto& constraints = loaded->root().children[1]->simMesh->constraints;
  ASSERT_EQ(constraints.size(), 3u);
  const struct {
    ConstraintKind kind;
    const char* name;
    Bytes entry;
  } expected[] = {{ConstraintKind::kFixation, "Fixation", Fields().U32(5).F32(2)},
                  {ConstraintKind::kStretch, "Stretch", Fields().U32(1).U32(2).F32(3).F32(4)},
                  {ConstraintKind::kBendStiffness, "BendStiffness",
                   Fields().U16(1).U16(2).U32(3).F32(1).F32(2).F32(3).F32(4)}};
  for (std::size_t k = 0; k < 3; ++k) {
    const StConstraint& record = constraints[k];
    EXPECT_EQ(record.kind, expected[k].kind);
    ASSERT_EQ(record.entries.size(), 1u) << expected[k].name;
    const std::uint8_t* entry = record.entries.Entry(0);
    EXPECT_EQ(Bytes(entry, entry + record.entries.EntrySize()), expected[k].entry)
        << expected[k].name;
  }
}

TEST(ConstraintTest, TagWithoutARecordOfItsKindWritesNothing) {
  auto loaded = LoadDocument(MeshFile(
      {MakeTag(13, Fields().U32(0).I32(0).Zeros(12)), MakeTag(12, Fields().U32(0).Zeros(32))}));
  loaded->root().children[1]->simMesh->constraints.clear();
  const Bytes output = EncodeClothFile(loaded->file.document, loaded->console);
  const WalkedTag root = WalkV2(output);
  const WalkedTag& link = root.children.at(1).children.at(0).children.at(0);
  EXPECT_EQ(link.own, Bytes(Fields().U32(13).U32(16).U32(12)));
}

TEST(ConstraintTest, TagsOutsideEveryMeshAreBareHeaders) {
  const Converted result =
      Convert(BuildFile(Root({MakeTag(13, Fields().U32(1).I32(0).Zeros(28)), MakeTag(12)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  for (const WalkedTag& tag : WalkV2(result.output).children) {
    EXPECT_EQ(tag.own.size(), 12u);
    EXPECT_EQ(tag.sSize, 16u);
  }
}

TEST(ConstraintTest, CountsBeyondTheFileFail) {
  const std::vector<std::pair<const char*, Tag>> cases = {
      {"force", MakeTag(12, Fields().U32(2).Zeros(32).U32(1).F32(1))},
      {"standard link", MakeTag(13, Fields().U32(0xFFFFFFFF).I32(0).Zeros(12))},
      {"bend link", MakeTag(14, Fields().U32(2).I32(0).Zeros(12).Zeros(16))},
      {"fixation", MakeTag(16, Fields().U32(0x20000000))},
      {"stretch link", MakeTag(33, Fields().U32(1).Zeros(12))},
      {"bending stiffness", MakeTag(56, Fields().U32(1).I32(0).Zeros(12).Zeros(20))},
  };
  for (const auto& [name, tag] : cases) {
    EXPECT_TRUE(Convert(MeshFile({tag})).threw) << name;
  }
}

}  // namespace
}  // namespace qvrtest
