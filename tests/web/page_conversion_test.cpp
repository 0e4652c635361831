/*
 * Runs the page's conversion in memory and holds it against Convert and CheckImage on the same
 * bytes, so that the page and the core cannot drift apart. Inputs are built tag by tag or taken
 * from the sample; the output bytes go to a CKeptBytes sink, while the outcome, reason, console
 * lines and unconverted tags come back in StPageConversion. A converted file fills the sink; one
 * that fails or is already version 2 has to leave it empty. The bounded line buffer, CKeptLines,
 * is tested on its own first.
 */
#include "web/page_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/check.h"
#include "format/tag_types.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/sample_file.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// Keeps what a conversion streams, with the size words it patches afterwards.
class CKeptBytes final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    kept.insert(kept.end(), bytes.begin(), bytes.end());
  }
  // The offset counts from the first byte appended. The range must already lie within kept,
  // because std::copy replaces bytes and does not grow the vector.
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::copy(bytes.begin(), bytes.end(), kept.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  Bytes kept;
};

StPageConversion ConvertBytes(const Bytes& input, CKeptBytes& sink,
                              const std::string& name = "cape.qvr") {
  return ConvertForPage(name, FileImage(input.begin(), input.end()), sink, 1u << 20);
}

// Keeps the order within one stream but drops how the two streams were interleaved, which suits a
// comparison with output captured per stream.
std::string Joined(const std::vector<StConsoleRun>& runs, ConsoleStream stream) {
  std::string text;
  for (const StConsoleRun& run : runs) {
    if (run.stream == stream) {
      text += run.text;
    }
  }
  return text;
}

TEST(KeptLinesTest, KeepsRunsInOrderUpToItsLimitThenCountsLines) {
  // The first four writes take 8 of the 12 bytes. The next text has 20 and is refused whole; "e\n"
  // would bring the total to only 10, yet is refused too, so the kept text has no gap in its
  // middle.
  CKeptLines lines(12);
  lines.Write(ConsoleStream::kOut, "a\n");
  lines.Write(ConsoleStream::kOut, "b\n");
  lines.Write(ConsoleStream::kErr, "c\n");
  lines.Write(ConsoleStream::kOut, "d\n");
  lines.Write(ConsoleStream::kOut, "two\nlines\nand a half");  // does not fit
  lines.Write(ConsoleStream::kOut, "e\n");                     // would fit, but comes after
  const std::vector<StConsoleRun> runs = lines.TakeRuns();
  // Neighbouring writes to one stream merge, so "a\n" and "b\n" share a run; the switch to kErr
  // and back starts the second and third.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].stream, ConsoleStream::kOut);
  EXPECT_EQ(runs[0].text, "a\nb\n");
  EXPECT_EQ(runs[1].stream, ConsoleStream::kErr);
  EXPECT_EQ(runs[1].text, "c\n");
  EXPECT_EQ(runs[2].text, "d\n");
  // "two", "lines", "and a half" (closed by "e\n"), and nothing open after it.
  EXPECT_EQ(lines.OmittedLines(), 3u);
  // Counting goes on after TakeRuns, and a line counts as soon as it has text, before its newline
  // arrives.
  lines.Write(ConsoleStream::kErr, "open");
  EXPECT_EQ(lines.OmittedLines(), 4u);
}

Tag Mesh(std::vector<Tag> children = {}) {
  return SimMesh({.vertexCount = 3, .flag0 = 1}, std::move(children));
}

TEST(ConvertForPageTest, ConvertsAsTheCoreAndListsTheTagsWrittenBare) {
  const Tag mesh = Mesh(
      {MakeTag(kTagCtLocalRange, Fields().U32(2)), MakeTag(kTagWind), MakeTag(kTagCtLocalRange)});
  const Bytes input =
      BuildFile(Root({NodeTbl({"n"}), StrTbl({"cape"}), mesh, MakeTag(kTagBoxS),
                      MakeTag(kTagCtStdLink), MakeTag(70000), MakeTag(kTagCtLocalRange)}));
  CKeptBytes sink;
  const StPageConversion page = ConvertBytes(input, sink);
  // The file name matches the one ConvertBytes uses by default, since the console text compared
  // below can contain it.
  const Converted core = Convert(input, "cape.qvr");

  ASSERT_EQ(page.outcome, FileOutcome::kConverted);
  EXPECT_FALSE(page.reason.has_value());
  EXPECT_EQ(page.outputName, "cape_reformat.qvr");
  EXPECT_EQ(sink.kept, core.output);
  EXPECT_EQ(Joined(page.lines, ConsoleStream::kOut), core.out);
  EXPECT_EQ(Joined(page.lines, ConsoleStream::kErr), core.err);
  EXPECT_EQ(page.omittedLines, 0u);

  // Types nobody reads, wherever they lie, and a link outside every mesh; in the order they first
  // occur, each first offset at a tag of its type.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {15, 3}, {45, 1}, {34, 1}, {13, 1}, {70000, 1}};
  // Type 15 counts 3: two tags inside the mesh and one at the end of the root. It leads the list
  // because the mesh's children are met before the root's later tags.
  ASSERT_EQ(page.notCarriedOver.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const StNotCarriedOver& group = page.notCarriedOver[i];
    EXPECT_EQ(group.eType, expected[i].first) << i;
    EXPECT_EQ(group.count, expected[i].second) << i;
    // A tag begins with its type word, so reading the input at the offset shows that it points at
    // a tag of the group's type.
    EXPECT_EQ(ReadU32(input, group.firstOffset), group.eType) << i;
  }
}

TEST(ConvertForPageTest, FailedAndVersionTwoFilesWriteNothingAndListNothing) {
  CKeptBytes converted;
  // The wind tag would be listed by a successful conversion, so the empty lists below do not come
  // merely from an input with nothing to list.
  const Bytes input =
      BuildFile(Root({NodeTbl({"n"}), StrTbl({"cape"}), Mesh({MakeTag(kTagWind)})}));
  ASSERT_EQ(ConvertBytes(input, converted).outcome, FileOutcome::kConverted);

  CKeptBytes again;
  const StPageConversion second = ConvertBytes(converted.kept, again, "cape_reformat.qvr");
  EXPECT_EQ(second.outcome, FileOutcome::kAlreadyFormatted);
  EXPECT_EQ(second.outputName, "cape_reformat_reformat.qvr");
  EXPECT_TRUE(again.kept.empty());
  EXPECT_TRUE(second.notCarriedOver.empty());
  EXPECT_NE(Joined(second.lines, ConsoleStream::kOut).find("StHead"), std::string::npos);

  Bytes truncated = input;
  // The tags still claim the 8 bytes removed, so the reader meets the end of the file inside one
  // of them.
  truncated.resize(input.size() - 8);
  CKeptBytes none;
  const StPageConversion failed = ConvertBytes(truncated, none);
  EXPECT_EQ(failed.outcome, FileOutcome::kFailed);
  ASSERT_TRUE(failed.reason.has_value());
  EXPECT_TRUE(failed.reason->Text().starts_with("file ends inside a ")) << failed.reason->Text();
  EXPECT_TRUE(failed.notCarriedOver.empty());
  EXPECT_NE(Joined(failed.lines, ConsoleStream::kOut).find("Opening File: cape.qvr"),
            std::string::npos);
}

// A file left as version 2 is read back as qvr check reads it: one the converter wrote reads, one
// with other bytes in its padding reads but differs there, one whose count runs past its tag
// fails with check's reason.
TEST(ConvertForPageTest, AVersionTwoFileIsReadBackAsCheckReadsIt) {
  const Bytes output = Convert(SampleFile()).output;
  std::vector<const WalkedTag*> tags;
  const WalkedTag walked = WalkV2(output);
  Flatten(walked, tags);
  // Gives the offset of the first tag of a type. The type must occur in the sample's output,
  // because the search result is dereferenced directly.
  auto offsetOf = [&](std::uint32_t type) {
    return (*std::find_if(tags.begin(), tags.end(),
                          [&](const WalkedTag* tag) { return tag->type == type; }))
        ->offset;
  };
  Bytes padded = output;
  padded[offsetOf(kTagSkin) + 28] = 0x5A;  // the zero bytes after the skin's fixed words
  // The count becomes 16,777,215, far more entries than the tag has room for, while the file keeps
  // its length.
  const Bytes overrun = WithWord(output, offsetOf(kTagSkinPaste) + 12, 0x00FFFFFFu);

  CKeptBytes none;
  const StPageConversion asWritten = ConvertBytes(output, none);
  ASSERT_EQ(asWritten.outcome, FileOutcome::kAlreadyFormatted);
  ASSERT_TRUE(asWritten.version2.has_value());
  EXPECT_FALSE(asWritten.version2->failure.has_value());
  EXPECT_FALSE(asWritten.version2->differenceOffset.has_value());

  const StPageConversion differing = ConvertBytes(padded, none);
  ASSERT_TRUE(differing.version2.has_value());
  EXPECT_EQ(differing.version2->differenceOffset, offsetOf(kTagSkin) + 28);
  EXPECT_EQ(differing.version2->differenceTagType, kTagSkin);

  const StPageConversion broken = ConvertBytes(overrun, none);
  // A failed read back does not change the outcome: the file still counts as already formatted,
  // and the reason sits in version2.
  EXPECT_EQ(broken.outcome, FileOutcome::kAlreadyFormatted);
  ASSERT_TRUE(broken.version2.has_value() && broken.version2->failure.has_value());
  CConsole quiet(CConsole::Mode::kDiscard);
  const StImageCheck check = CheckImage("cape.qvr", std::span<const std::uint8_t>(overrun), quiet);
  ASSERT_NE(check.failure, nullptr);
  EXPECT_EQ(broken.version2->failure->Text(), ReasonFor(check.failure).Text());
  // All three calls shared this sink, so one check covers them.
  EXPECT_TRUE(none.kept.empty());
}

}  // namespace
}  // namespace qvrtest
