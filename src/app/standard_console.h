#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "format/console.h"

// The program's standard output and standard error. Lines for standard error are gathered into
// blocks, each written with one call: before any later line of standard output, when the block
// is full, and at each Flush (the driver's end of a file) and at the end. Standard output is
// flushed before a line joins the block. So the streams keep their order on a terminal and in a
// log that both write to, as if every line had been written at once, while a file that reports
// many tags costs a few calls instead of one per line.
class CStandardStreams final : public CConsoleWriter {
 public:
  CStandardStreams() : CStandardStreams(stdout, stderr) {}
  CStandardStreams(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  ~CStandardStreams();
  CStandardStreams(const CStandardStreams&) = delete;
  CStandardStreams& operator=(const CStandardStreams&) = delete;

  // A block is written once it holds this many bytes.
  static constexpr std::size_t kBlockBytes = 64u << 10;

  void Write(ConsoleStream stream, std::string_view text) override;
  // Writes the gathered block of standard error and flushes standard output.
  void Flush() override;

 private:
  void WriteErrBlock();

  std::FILE* out_;
  std::FILE* err_;
  std::string errBlock_;
  bool outPending_ = false;  // standard output may hold bytes it has not written yet
};
