#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/carried_over.h"
#include "core/conversion.h"
#include "core/reason.h"
#include "encoding/output_sink.h"
#include "format/console.h"
#include "format/limits.h"

// What the web page shows of one file's conversion: its outcome, the reason it failed, the
// reader's and writer's lines in order, and the tags whose content the output does not carry. The
// output goes into a sink as it is encoded; nothing here opens a file or writes to a stream.

// Text that went to one stream, as one run of consecutive writes.
struct StConsoleRun {
  ConsoleStream stream = ConsoleStream::kOut;
  std::string text;
};

// Keeps a console's text as runs, in order, up to a number of bytes: a file of millions of tags
// of an unknown type has a line for each, which no page can show. What comes after is counted.
class CKeptLines final : public CConsoleWriter {
 public:
  explicit CKeptLines(std::size_t byteLimit) : byteLimit_(byteLimit) {}

  void Write(ConsoleStream stream, std::string_view text) override;
  void Flush() override {}

  std::vector<StConsoleRun> TakeRuns() { return std::move(runs_); }
  // Lines of the text not kept (a last line without its line end counts too).
  std::uint64_t OmittedLines() const { return omittedLines_ + (omittedOpenLine_ ? 1 : 0); }

 private:
  std::size_t byteLimit_;
  std::size_t kept_ = 0;
  bool full_ = false;  // once a write did not fit, nothing after it is kept, to keep the order
  std::vector<StConsoleRun> runs_;
  std::uint64_t omittedLines_ = 0;
  bool omittedOpenLine_ = false;
};

// How a file left as version 2 reads back, as `qvr check` reads it: not at all (with the reason),
// or into records that encode to other bytes from some offset on (a file from elsewhere), or to
// its own bytes.
struct StVersion2Check {
  std::optional<StReason> failure;
  std::optional<std::uint64_t> differenceOffset;
  std::uint32_t differenceTagType = 0;
};

struct StPageConversion {
  FileOutcome outcome = FileOutcome::kFailed;
  std::string outputName;          // the download's name, also for a file that did not convert
  std::optional<StReason> reason;  // why the file failed
  std::vector<StConsoleRun> lines;
  std::uint64_t omittedLines = 0;
  std::vector<StNotCarriedOver> notCarriedOver;  // for a converted file
  std::optional<StVersion2Check> version2;       // for a file left as version 2
};

// Converts one file image, taken over, into the sink. The name is the file's own (no folder): the
// reader's lines show it and the output's name is made from it. Never throws for what the file
// holds; a file that fails may have left part of an output in the sink.
// A file left as version 2 is then read back as `qvr check` reads it (StPageConversion::version2).
StPageConversion ConvertForPage(const std::string& fileName, FileImage image, COutputSink& sink,
                                std::size_t lineBytes, const StLimits& limits = {});

// Reads the image (taken over) back as `qvr check` reads a version-2 file.
StVersion2Check CheckVersion2(const std::string& fileName, FileImage image,
                              const StLimits& limits = {});
