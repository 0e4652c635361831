/*
 * Pins down the version 2 bytes, sizes and log lines that the encoder produces from small
 * hand-built files. A tag tree goes through BuildFile and Convert; the output is then compared
 * whole with NamedFields, or split by WalkV2 so that a tag's own bytes can be checked apart from
 * its children's. A conversion that fails shows up as threw in the result. One test goes beneath
 * Convert and encodes a loaded document after changing its tree, and the last two call the
 * alignment and lookup helpers directly.
 */
#include <gtest/gtest.h>

#include "encoding/encoded_tag.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/lookups.h"
#include "support/named_fields.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

TEST(EncoderTest, SmallFilesAreWrittenWhole) {
  const NamedFields root = NamedFields()
                               .Header(kTagRoot, 32, 32)
                               .U32("child count", 0)
                               .U32("format word", 0x00010000)
                               .Zeros("padding", 12);
  // Each total includes the tags beneath: the string takes 32 bytes, the table 32 + 32 = 64, the
  // root 32 + 64 = 96. The string's 32 are 12 of header, 4 of zero word, the letter with its
  // terminating zero, and 14 of padding.
  const NamedFields strings = NamedFields()
                                  .Header(kTagRoot, 32, 96)
                                  .U32("child count", 1)
                                  .U32("format word", 0x00010000)
                                  .Zeros("padding", 12)
                                  .Header(kTagStrTbl, 32, 64)
                                  .U32("StrTbl child count", 1)
                                  .U32("string count", 1)
                                  .Zeros("padding", 12)
                                  .Header(kTagString, 16, 32)
                                  .Zeros("zero word", 4)
                                  .Text("text", "a")
                                  .Zeros("padding", 14);
  struct Case {
    const char* name;
    Bytes input;
    NamedFields expected;
  };
  const Case cases[] = {
      {"an empty root is 32 bytes", BuildFile(Root()), root},
      {"a string table of one letter is 96 bytes", BuildFile(Root({StrTbl({"a"})})), strings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted result = Convert(c.input);
    ASSERT_EQ(result.outcome, FileOutcome::kConverted);
    EXPECT_TRUE(SameBytes(result.output, c.expected));
  }
}

TEST(EncoderTest, RootWithOneEmptyMeshIsOneHundredTwelveBytes) {
  const Tag mesh = SimMesh({.vertexCount = 9, .auxValue = 4, .flag1 = 7});
  const Converted result = Convert(BuildFile(Root({mesh})), "in.qvr");
  // Without strings the mesh name cannot be resolved; with one string it can.
  EXPECT_TRUE(result.threw);

  const Converted named = Convert(BuildFile(Root({StrTbl({"m"}), mesh})));
  ASSERT_EQ(named.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(named.output);
  // The input mesh has no children; the collection beneath it is added by the encoder.
  EXPECT_EQ(Shape(root), "Root(StrTbl(String),SimMesh(SimMesh_Collection))");
  const WalkedTag& written = root.children[1];
  // The total of 80 is the mesh's own 48 bytes plus the collection's 32. The input's flag1 of 7
  // comes out as 1, so only whether it is set survives.
  EXPECT_TRUE(SameBytes(written.own, NamedFields()
                                         .Header(kTagSimMesh, 48, 80)
                                         .U32("child count", 1)
                                         .I32("mesh name index", 0)
                                         .U32("vertex count", 9)
                                         .U32("auxiliary word", 4)
                                         .U32("flag at +28", 0)
                                         .U32("flag at +32: set", 1)
                                         .Zeros("padding", 12)));
  EXPECT_TRUE(SameBytes(written.children[0].own, NamedFields()
                                                     .Header(kTagCollection, 32, 32)
                                                     .U32("child count", 0)
                                                     .U32("zero word", 0)
                                                     .U32("skin vector count", 0)
                                                     .Zeros("padding", 8)));
  // 96 bytes for the root and a table of one short string, as in the test above, and 80 for the
  // mesh with its collection.
  EXPECT_EQ(named.output.size(), 96u + 80u);

  // The same document without its string table: the root, the mesh and its collection alone.
  auto loaded = LoadDocument(BuildFile(Root({StrTbl({"m"}), mesh})));
  // Child 0 is the string table. Removing it after loading leaves the mesh name already resolved,
  // so encoding succeeds where converting a file without strings threw.
  loaded->root().EraseChild(0);
  const Bytes bare = EncodeClothFile(loaded->file.document, loaded->console);
  // Root 32, mesh 48 and collection 32, with nothing between them.
  ASSERT_EQ(bare.size(), 112u);
  EXPECT_EQ(ReadU32(bare, 8), 112u);
  // The mesh starts at 32, right behind the root, and its child count follows the 12-byte header.
  EXPECT_EQ(ReadU32(bare, 32 + 12), 1u);  // the collection
  // "m" is still the document's string 0, but no table of the output holds it: no name.
  EXPECT_EQ(ReadU32(bare, 32 + 16), 0xFFFFFFFFu);
}

TEST(EncoderTest, StringLengthsRoundToSixteen) {
  // A string takes 16 bytes for its header and zero word, then its text and terminating zero
  // rounded up to 16. Fifteen letters fill 16 bytes exactly and give 32; the sixteenth pushes the
  // zero into a new block and gives 48.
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
      // The tag's own size stops before the text, so it is the same for every length; only the
      // total grows.
      EXPECT_EQ(string.sSize, 16u);
      EXPECT_EQ(Slice(string.own, 16, text.size() + 1),
                Bytes(Fields().Raw(Bytes(text.begin(), text.end())).U8(0)));
    }();
  }
}

TEST(EncoderTest, UnresolvedTypesAreReportedAndWrittenAsBareHeaders) {
  const Converted result =
      // 63 and 200: types beyond the table of names.
      Convert(
          BuildFile(Root({MakeTag(kTagCtLocalRange, Fields().U32(5)), MakeTag(63), MakeTag(200)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  // One line per tag, in file order. The conversion still succeeds, so this log is the only sign
  // in the result's fields that a tag was written without its contents.
  EXPECT_EQ(result.err,
            "\t\t{QVR Log} Could not resolve encode format for tag type: 15. Skipping node...\n"
            "\t\t{QVR Log} Could not resolve encode format for tag type: 63. Skipping node...\n"
            "\t\t{QVR Log} Could not resolve encode format for tag type: 200. Skipping node...\n");
  const WalkedTag root = WalkV2(result.output);
  ASSERT_EQ(root.children.size(), 3u);
  for (const WalkedTag& tag : root.children) {
    // A bare header occupies 12 bytes, which is its total, while the size word keeps 16. Both
    // values are expected, although the total is the smaller, and the payload word 5 of the first
    // tag is gone.
    EXPECT_EQ(tag.sSize, 16u);
    EXPECT_EQ(tag.sTotalSize, 12u);
  }
  // Tags written bare still count as children of the root.
  EXPECT_EQ(root.Word(12), 3u);
}

TEST(EncoderTest, OutputLargerThanTheLimitFails) {
  const Bytes file = BuildFile(Root({StrTbl({"abc", "def"})}));
  // The output is exactly 128 bytes: root 32, table 32 and two strings of 32. The limit is
  // therefore inclusive, and one byte less makes the conversion fail.
  EXPECT_EQ(Convert(file, "in.qvr", 128).outcome, FileOutcome::kConverted);
  EXPECT_TRUE(Convert(file, "in.qvr", 127).threw);
}

TEST(EncoderTest, OutputsStayReadable) {
  // Each nested mesh gains a collection level: 300 nested meshes would make an output 600 deep.
  // Such a file fails rather than be written beyond the depth the reader takes.
  auto nested = [](int levels) {
    Tag tag = SimMesh({.vertexCount = 0});
    // Starts at 1 because the innermost mesh already counts as a level; each pass wraps what
    // exists in another mesh.
    for (int i = 1; i < levels; ++i) {
      tag = SimMesh({.vertexCount = 0}, {tag});
    }
    return BuildFile(Root({StrTbl({"m"}), tag}));
  };
  const Converted shallow = Convert(nested(200));
  ASSERT_EQ(shallow.outcome, FileOutcome::kConverted);
  // Feeding the output back in shows that the reader accepts its depth, about 400 levels for 200
  // meshes.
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
  // The bias stands for bytes ahead of the stream, and length plus bias is what gets rounded. With
  // a bias of 12, length 4 already makes 16 and gains nothing, while 21 makes 33, rounds to 48 and
  // leaves a stream of 36.
  for (const Case& c : {Case{4, 16, 12, 4}, Case{0, 16, 12, 4}, Case{0, 4, 0, 0}, Case{5, 4, 0, 8},
                        Case{20, 16, 12, 20}, Case{21, 16, 12, 36}}) {
    Payload stream(c.length, 0xAA);
    AlignStream(stream, c.alignment, c.bias);
    EXPECT_EQ(stream.size(), c.expected) << c.length << "/" << c.alignment;
  }
}

TEST(FindIndexTest, FirstExactMatchOrMinusOne) {
  const std::vector<std::string> list = {"Cape", "cape", "cape", "cape "};
  // Of the two equal entries at 1 and 2 the earlier is returned. Case and trailing spaces count as
  // differences.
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
