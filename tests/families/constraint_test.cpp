/*
 * Checks what the constraint and force tags of a mesh become in version 2, byte for byte, and how
 * constraint records are kept in between. MeshFile puts the tags below a mesh, Convert runs the
 * conversion, and the children of the mesh's collection are compared with expected bytes. Decoding
 * gathers the constraints in the mesh's simMesh, and a written tag takes its content from a record
 * of its kind, not necessarily the one it was decoded into. Two tests therefore look at that list,
 * or clear it, between LoadDocument and EncodeClothFile.
 */
#include <gtest/gtest.h>

#include "document/cloth_document.h"
#include "document/records.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/named_fields.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

// A NaN never compares equal to itself as a float, and negative zero compares equal to zero, so
// the values are given and compared as bit patterns. The low bits of this NaN also show whether
// its payload survives.
constexpr std::uint32_t kNaNBits = 0x7FC00ABC;
constexpr std::uint32_t kNegativeZero = 0x80000000;
constexpr std::uint32_t kOne = 0x3F800000;

// The written children of the mesh's collection.
std::vector<WalkedTag> WrittenChildren(const Converted& result) {
  return MeshCollectionChildren(result.output);
}

struct LayoutCase {
  const char* name;
  Tag input;
  NamedFields expected;  // the whole written tag
};

TEST(ConstraintTest, LayoutsAreWrittenAsVersionTwo) {
  // Twelve nonzero bytes for places whose input value must not reach the output. Zeros here could
  // not show whether the bytes were dropped or copied.
  const Bytes junk = Fields().U32(0xDEADBEEF).U32(0xCAFEF00D).U32(0x12345678);
  // The totals come out as multiples of 16. Three fixation entries of 8 bytes after the first 16
  // make 40, so 8 zeros follow and the total is 48; two links of 16 bytes after 32 make 64 and
  // need none. Vertices are 16 bits wide in the link and stiffness entries, where 65535 is the
  // largest, and 32 bits in fixation, stretch and force entries, where 0x10001 would turn into 1
  // if it were narrowed.
  const std::vector<LayoutCase> cases = {
      {"standard link: bytes 20 to 31 become zero",
       CtLink(kTagCtStdLink, {.headerParam = -5,
                              .entries = {{1, 65535, kNaNBits, kNegativeZero, FloatBits(2)},
                                          {3, 4, FloatBits(5), FloatBits(6), FloatBits(7)}},
                              .unread = junk}),
       NamedFields()
           .Header(kTagCtStdLink, 32, 64)
           .U32("entry count", 2)
           .I32("header parameter", -5)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertices, values}",
                Fields().U16(1).U16(65535).F32Bits(kNaNBits).F32Bits(kNegativeZero).F32(2))
           .Row("entry 1", Fields().U16(3).U16(4).F32(5).F32(6).F32(7))},
      {"bend link, no entries", CtLink(kTagCtBendLink, {.headerParam = 9, .unread = junk}),
       NamedFields()
           .Header(kTagCtBendLink, 32, 32)
           .U32("entry count", 0)
           .I32("header parameter", 9)
           .Zeros("not carried", 12)},
      {"fixation, odd count padded",
       CtFixation({{0x10000, kNaNBits}, {2, FloatBits(1)}, {3, FloatBits(-1)}}),
       NamedFields()
           .Header(kTagCtFixation, 16, 48)
           .U32("entry count", 3)
           .Row("entry 0 {vertex, value}", Fields().U32(0x10000).F32Bits(kNaNBits))
           .Row("entry 1", Fields().U32(2).F32(1))
           .Row("entry 2", Fields().U32(3).F32(-1))
           .Zeros("padding", 8)},
      {"stretch link, 32-bit vertices, trailing bytes dropped",
       CtStretchLink({{0x10001, 0x20002, FloatBits(1), kNegativeZero}})
           .Append(Fields().U32(0xFFFFFFFF)),
       NamedFields()
           .Header(kTagCtStretchLink, 16, 32)
           .U32("entry count", 1)
           .Row("entry 0 {vertices, values}",
                Fields().U32(0x10001).U32(0x20002).F32(1).F32Bits(kNegativeZero))},
      {"bending stiffness: 1.0 at 20, odd count padded",
       BendingStiffness(
           {.headerParam = 7,
            .entries = {{8, 9, 0xA5A5A5A5, {FloatBits(1), FloatBits(2), kNaNBits, FloatBits(4)}}},
            .unread = junk}),
       NamedFields()
           .Header(kTagBendingStiffness, 32, 64)
           .U32("entry count", 1)
           .I32("header parameter", 7)
           .U32("one", kOne)
           .Zeros("not carried", 8)
           .Row("entry 0 {vertices, word, stiffness}",
                Fields().U16(8).U16(9).U32(0xA5A5A5A5).F32(1).F32(2).F32Bits(kNaNBits).F32(4))
           .Zeros("padding", 8)},
      {"force: zero word and padding after the four values",
       Force({.values = {FloatBits(1), kNaNBits, FloatBits(3), kNegativeZero},
              .entries = {{0x70000, FloatBits(0.5f)}},
              .unread = Fields().Raw(junk).U32(1)}),
       NamedFields()
           .Header(kTagForce, 48, 64)
           .U32("entry count", 1)
           .Vec4("values", {FloatBits(1), kNaNBits, FloatBits(3), kNegativeZero})
           .U32("zero word", 0)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertex, value}", Fields().U32(0x70000).F32(0.5f))
           .Zeros("padding", 8)},
  };
  for (const LayoutCase& c : cases) {
    const Converted result = Convert(MeshFile({c.input}));
    EXPECT_EQ(result.outcome, FileOutcome::kConverted) << c.name;
    if (result.outcome == FileOutcome::kConverted) {
      EXPECT_TRUE(SameBytes(WrittenChildren(result).at(0).own, c.expected)) << c.name;
    }
  }
}

// Two tags of a kind below one mesh: both write the same record, the first one's for the links,
// fixations and stiffness, which accumulate, and the last one's for the force.
TEST(ConstraintTest, EveryTagOfAKindWritesOneRecord) {
  // The first tag has one entry and the second two, so taking the wrong record would change the
  // entry count in the written tags.
  const Tag firstStretch = CtStretchLink({{1, 2, FloatBits(1), FloatBits(2)}});
  const Tag secondStretch =
      CtStretchLink({{3, 4, FloatBits(3), FloatBits(4)}, {5, 6, FloatBits(5), FloatBits(6)}});
  auto loaded = LoadDocument(MeshFile({firstStretch, secondStretch}));
  // Both records survive decoding, so it is the writing that takes the first of the kind for
  // either tag.
  EXPECT_EQ(loaded->root().Children()[1].simMesh->constraints.size(), 2u);

  struct Case {
    const char* name;
    std::vector<Tag> tags;
    NamedFields expected;  // both written tags
  };
  // Two force entries fill 48 + 16 = 64 bytes exactly, so no padding follows them. The stretch
  // record has one entry of 16 bytes after the first 16, which gives 32 for both tags.
  const Case cases[] = {
      {"stretch links: the first",
       {firstStretch, secondStretch},
       NamedFields()
           .Header(kTagCtStretchLink, 16, 32)
           .U32("entry count", 1)
           .Row("entry 0 {vertices, values}", Fields().U32(1).U32(2).F32(1).F32(2))},
      {"forces: the last",
       {Force({.values = FloatVec(1, 1, 1, 1), .entries = {{1, FloatBits(1)}}}),
        Force({.values = FloatVec(2, 2, 2, 2), .entries = {{2, FloatBits(2)}, {3, FloatBits(3)}}})},
       NamedFields()
           .Header(kTagForce, 48, 64)
           .U32("entry count", 2)
           .Vec4("values", FloatVec(2, 2, 2, 2))
           .U32("zero word", 0)
           .Zeros("not carried", 12)
           .Row("entry 0 {vertex, value}", Fields().U32(2).F32(2))
           .Row("entry 1", Fields().U32(3).F32(3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = Convert(MeshFile(c.tags));
    ASSERT_EQ(result.outcome, FileOutcome::kConverted);
    const auto written = WrittenChildren(result);
    // If a tag wrote its own record, the forces would differ in the first written tag and the
    // stretch links in the second, so both positions are needed.
    EXPECT_TRUE(SameBytes(written.at(0).own, c.expected));
    EXPECT_TRUE(SameBytes(written.at(1).own, c.expected));
  }
}

// The entries pass through unchanged, so the records keep them as they stand in the file, each of
// its kind's size; the values version 1 does not carry are never written.
TEST(ConstraintTest, DecodedRecordsKeepTheirEntriesAsTheFileHasThem) {
  auto loaded = LoadDocument(MeshFile({
      CtFixation({{5, FloatBits(2)}}),
      CtStretchLink({{1, 2, FloatBits(3), FloatBits(4)}}),
      BendingStiffness({.entries = {{1, 2, 3, FloatVec(1, 2, 3, 4)}}}),
  }));
  const auto& constraints = loaded->root().Children()[1].simMesh->constraints;
  // The records stand in the order of the tags. The size is asserted because the loop below
  // indexes all three.
  ASSERT_EQ(constraints.size(), 3u);
  // The entry sizes differ by kind: 8 bytes for a fixation, 16 for a stretch link and 24 for the
  // stiffness (2 + 2 + 4 + 16).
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
  auto loaded = LoadDocument(MeshFile({CtLink(kTagCtStdLink, {}), Force({})}));
  // Clearing the list after decoding leaves the link tag in the tree without its record.
  loaded->root().Children()[1].simMesh->constraints.clear();
  const Bytes output = EncodeClothFile(loaded->file.document, loaded->console);
  const WalkedTag root = WalkV2(output);
  const WalkedTag& link = root.children.at(1).children.at(0).children.at(0);
  // A bare header gives 16 as its own size but 12 as the total, and 12 is also the number of bytes
  // present.
  EXPECT_TRUE(SameBytes(link.own, NamedFields().Header(kTagCtStdLink, 16, 12)));
}

TEST(ConstraintTest, TagsOutsideEveryMeshAreBareHeaders) {
  // The link has an entry in the input, yet only the 12 header bytes are expected, since the tags
  // stand directly below the root and no mesh holds a record for them.
  const Converted result = Convert(
      BuildFile(Root({CtLink(kTagCtStdLink, {.entries = {{0, 0, 0, 0, 0}}}), MakeTag(kTagForce)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  for (const WalkedTag& tag : WalkV2(result.output).children) {
    EXPECT_EQ(tag.own.size(), 12u);
    EXPECT_EQ(tag.sSize, 16u);
  }
}

}  // namespace
}  // namespace qvrtest
