#pragma once

#include <string_view>

#include "format/console.h"

// The program's standard output and standard error. Standard error is written at once, with
// standard output flushed first, so that a warning shows after the lines before it.
class CStandardStreams final : public CConsoleWriter {
 public:
  void Write(ConsoleStream stream, std::string_view text) override;
  void Flush() override;
};
