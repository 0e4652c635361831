// The output stream must write the same bytes whether it keeps them or streams them to a file:
// across chunk boundaries, for long runs that bypass its buffer, and for patches of words that
// lie in the file already, in its buffer, or across the two. A chunk that cannot be written
// fails the output, and an output given up halfway leaves nothing behind.

#include "encoding/output_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cloth_writer.h"
#include "platform/platform.h"
#include "support/bounded_child.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// One sequence of appends and patches: a word across the end of the first chunk, values of every
// width, zero runs, a run longer than a chunk, and patches of words all over.
void WriteSequence(COutputStream& stream) {
  stream.AppendZeros(COutputStream::kChunkBytes - 2);
  const std::uint64_t straddling = stream.Position();
  stream.AppendU32(0);
  const std::vector<std::uint8_t> run(2 * COutputStream::kChunkBytes + 5, 0xAB);
  std::vector<std::uint64_t> words;
  for (std::uint32_t i = 0; i < 300000; ++i) {
    words.push_back(stream.Position());
    stream.AppendU32(i);
    stream.AppendU16(static_cast<std::uint16_t>(i));
    stream.AppendU8(static_cast<std::uint8_t>(i));
    if (i % 1000 == 0) {
      stream.AppendZeros(i % 7919);
    }
    if (i == 150000) {
      stream.Append(run.data(), run.size());
    }
  }
  for (std::size_t k = 0; k < words.size(); k += 997) {
    stream.PatchU32(words[k], 0xC0DE0000u + static_cast<std::uint32_t>(k));
  }
  stream.PatchU32(straddling, 0x11223344u);
  stream.PatchU32(stream.Position() - 4, 0x55667788u);
}

class OutputStreamFileTest : public qvrtest::CScratchTest {};

TEST_F(OutputStreamFileTest, AFileReceivesWhatMemoryKeeps) {
  COutputStream memory;
  WriteSequence(memory);
  const std::vector<std::uint8_t> kept = memory.TakeBytes();
  ASSERT_GT(kept.size(), 3 * COutputStream::kChunkBytes);

  const fs::path path = base_ / "out.qvr";
  {
    CAtomicFileSink sink(path.string());
    COutputStream streamed(sink);
    WriteSequence(streamed);
    EXPECT_EQ(streamed.Position(), kept.size());
    streamed.Finish();
    ASSERT_EQ(sink.Commit(), std::nullopt);
  }
  EXPECT_TRUE(qvrtest::ReadFileBytes(path) == kept);
}

TEST_F(OutputStreamFileTest, AnOutputGivenUpHalfwayLeavesNothing) {
  const fs::path path = base_ / "out.qvr";
  {
    CAtomicFileSink sink(path.string());
    COutputStream streamed(sink);
    WriteSequence(streamed);  // as an encoder's exception would leave it: no Finish, no Commit
  }
  EXPECT_EQ(qvrtest::NamesIn(base_), std::vector<std::string>{});
}

#ifndef _WIN32
TEST_F(OutputStreamFileTest, AChunkThatCannotBeWrittenFailsTheOutput) {
  const fs::path path = base_ / "out.qvr";
  qvrtest::WriteFileText(path, "old contents");
  // Under a file size limit of one chunk, so that a later chunk's write fails.
  const auto writeFails = [&] {
    CAtomicFileSink sink(path.string());
    COutputStream streamed(sink);
    WriteSequence(streamed);
    streamed.Finish();
    return sink.Commit() == "cannot write " + path.string() + ": File too large";
  };
  EXPECT_EQ(qvrtest::RunUnderFileSizeLimit(COutputStream::kChunkBytes, writeFails),
            std::optional<bool>(true));
  EXPECT_EQ(qvrtest::ReadFileText(path), "old contents");
  EXPECT_EQ(qvrtest::NamesIn(base_), std::vector<std::string>{"out.qvr"});
}
#endif

TEST(OutputStreamTest, ADiscardingSinkCountsEveryByte) {
  COutputStream memory;
  WriteSequence(memory);
  CDiscardSink discarded;
  COutputStream streamed(discarded);
  WriteSequence(streamed);
  streamed.Finish();
  EXPECT_EQ(discarded.Size(), memory.TakeBytes().size());
}

TEST(OutputStreamTest, APatchBeyondTheBytesIsRefused) {
  COutputStream stream;
  stream.AppendU16(1);
  EXPECT_THROW(stream.PatchU32(0, 7), std::logic_error);
}

}  // namespace
