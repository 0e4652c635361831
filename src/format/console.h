#pragma once

#include <string>
#include <string_view>

// Where the converter's messages go. The program writes straight to standard output and standard
// error; tests and the fuzz target capture both channels in memory instead.
class CConsole {
 public:
  enum class Mode { kStandardStreams, kCapture };

  explicit CConsole(Mode mode = Mode::kStandardStreams) : mode_(mode) {}

  void Out(std::string_view text);
  void Err(std::string_view text);  // flushed at once

  const std::string& CapturedOut() const { return capturedOut_; }
  const std::string& CapturedErr() const { return capturedErr_; }

 private:
  Mode mode_;
  std::string capturedOut_;
  std::string capturedErr_;
};

// printf-style formatting into a string, for the few formatted console lines.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
