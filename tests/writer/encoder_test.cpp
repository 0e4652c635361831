#include <gtest/gtest.h>

#include "encoding/encoded_tag.h"
#include "support/convert.h"
#include "support/lookups.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

TEST(EncoderTest, EmptyRootIsThirtyTwoBytes) {
  const Converted result = Convert(BuildFile(Root()));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(result.output, Bytes(Fields().U32(0).U32(32).U32(32).U32(0).U32(0x00010000).Zeros(12)));
}

TEST(EncoderTest, OneLetterStringTableIsNinetySixBytes) {
  const Converted result = Convert(BuildFile(Root({StrTbl({"a"})})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const Bytes expected = Fields()
                             .U32(0)
                             .U32(32)
                             .U32(96)
                             .U32(1)
                             .U32(0x00010000)
                             .Zeros(12)
                             .U32(23)
                             .U32(32)
                             .U32(64)
                             .U32(1)
                             .U32(1)
                             .Zeros(12)
                             .U32(24)
                             .U32(16)
                             .U32(32)
                             .Zeros(4)
                             .Text("a")
                             .Zeros(14);
  EXPECT_EQ(result.output, expected);
}

TEST(EncoderTest, RootWithOneEmptyMeshIsOneHundredTwelveBytes) {
  Tag mesh = MakeTag(5, Fields().I32(0).U32(9).U32(4).U32(0).U32(7));
  const Converted result = Convert(BuildFile(Root({mesh})), "in.qvr");
  // Without strings the mesh name cannot be resolved; with one string it can.
  EXPECT_TRUE(result.threw);

  const Converted named = Convert(BuildFile(Root({StrTbl({"m"}), mesh})));
  ASSERT_EQ(named.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(named.output);
  EXPECT_EQ(Shape(root), "Root(StrTbl(String),SimMesh(SimMesh_Collection))");
  const WalkedTag& written = root.children[1];
  EXPECT_EQ(
      written.own,
      Bytes(Fields().U32(5).U32(48).U32(80).U32(1).I32(0).U32(9).U32(4).U32(0).U32(1).Zeros(12)));
  EXPECT_EQ(written.children[0].own,
            Bytes(Fields().U32(62).U32(32).U32(32).U32(0).U32(0).U32(0).Zeros(8)));
  EXPECT_EQ(named.output.size(), 96u + 80u);

  // The same document without its string table: the root, the mesh and its collection alone.
  auto loaded = LoadDocument(BuildFile(Root({StrTbl({"m"}), mesh})));
  loaded->root().EraseChild(0);
  const Bytes bare = EncodeClothFile(loaded->file.document, loaded->console);
  ASSERT_EQ(bare.size(), 112u);
  EXPECT_EQ(ReadU32(bare, 8), 112u);
  EXPECT_EQ(ReadU32(bare, 32 + 12), 1u);  // the collection
  // "m" is still the document's string 0, but no table of the output holds it: no name.
  EXPECT_EQ(ReadU32(bare, 32 + 16), 0xFFFFFFFFu);
}

TEST(EncoderTest, StringLengthsRoundToSixteen) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"", 32}, {std::string(15, 'x'), 32}, {std::string(16, 'x'), 48}, {std::string(31, 'x'), 48}};
  // Each row runs on its own: a failed assertion ends that row only.
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(text.size());
    [&, &text = text, length = length] {
      const Converted result = Convert(BuildFile(Root({StrTbl({text})})));
      ASSERT_EQ(result.outcome, FileOutcome::kConverted);
      const WalkedTag string = WalkV2(result.output).children[0].children[0];
      EXPECT_EQ(string.sTotalSize, length);
      EXPECT_EQ(string.sSize, 16u);
      EXPECT_EQ(Slice(string.own, 16, text.size() + 1),
                Bytes(Fields().Raw(Bytes(text.begin(), text.end())).U8(0)));
    }();
  }
}

TEST(EncoderTest, UnresolvedTypesAreReportedAndWrittenAsBareHeaders) {
  const Converted result =
      Convert(BuildFile(Root({MakeTag(15, Fields().U32(5)), MakeTag(63), MakeTag(200)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(result.err,
            "\t\t{QVR Log} Could not resolve encode format for tag type: 15. Skipping node...\n"
            "\t\t{QVR Log} Could not resolve encode format for tag type: 63. Skipping node...\n"
            "\t\t{QVR Log} Could not resolve encode format for tag type: 200. Skipping node...\n");
  const WalkedTag root = WalkV2(result.output);
  ASSERT_EQ(root.children.size(), 3u);
  for (const WalkedTag& tag : root.children) {
    EXPECT_EQ(tag.sSize, 16u);
    EXPECT_EQ(tag.sTotalSize, 12u);
  }
  EXPECT_EQ(root.Word(12), 3u);
}

TEST(EncoderTest, OutputLargerThanTheLimitFails) {
  const Bytes file = BuildFile(Root({StrTbl({"abc", "def"})}));
  EXPECT_EQ(Convert(file, "in.qvr", 128).outcome, FileOutcome::kConverted);
  EXPECT_TRUE(Convert(file, "in.qvr", 127).threw);
}

TEST(EncoderTest, OutputsStayReadable) {
  // Each nested mesh gains a collection level: 300 nested meshes would make an output 600 deep.
  // Such a file fails rather than be written beyond the depth the reader takes.
  auto nested = [](int levels) {
    Tag tag = MakeTag(5, Fields().I32(0).Zeros(16));
    for (int i = 1; i < levels; ++i) {
      tag = MakeTag(5, Fields().I32(0).Zeros(16), {tag});
    }
    return BuildFile(Root({StrTbl({"m"}), tag}));
  };
  const Converted shallow = Convert(nested(200));
  ASSERT_EQ(shallow.outcome, FileOutcome::kConverted);
  EXPECT_EQ(Convert(shallow.output).outcome, FileOutcome::kAlreadyFormatted);
  EXPECT_TRUE(Convert(nested(300)).threw);
}

TEST(AlignStreamTest, AppendsUpToTheNextMultiple) {
  struct Case {
    std::size_t length;
    std::int32_t alignment;
    std::uint64_t bias;
    std::size_t expected;
  };
  for (const Case& c : {Case{4, 16, 12, 4}, Case{0, 16, 12, 4}, Case{0, 4, 0, 0}, Case{5, 4, 0, 8},
                        Case{20, 16, 12, 20}, Case{21, 16, 12, 36}}) {
    Payload stream(c.length, 0xAA);
    AlignStream(stream, c.alignment, c.bias);
    EXPECT_EQ(stream.size(), c.expected) << c.length << "/" << c.alignment;
  }
}

TEST(FindIndexTest, FirstExactMatchOrMinusOne) {
  const std::vector<std::string> list = {"Cape", "cape", "cape", "cape "};
  EXPECT_EQ(FindStringIndex("cape", list), 1);
  EXPECT_EQ(FindStringIndex("CAPE", list), -1);
  EXPECT_EQ(FindStringIndex("cape  ", list), -1);
  EXPECT_EQ(FindStringIndex("", {}), -1);
  const std::vector<StNode> nodes = {{0, "a", {}}, {1, "b", {}}, {2, "b", {}}};
  EXPECT_EQ(FindRecordIndexByName("b", nodes), 1);
  EXPECT_EQ(FindRecordIndexByName("c", nodes), -1);
}

}  // namespace
}  // namespace qvrtest
