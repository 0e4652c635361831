#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The two streams a console line can go to.
enum class ConsoleStream : unsigned char { kOut, kErr };

// Where a console's text goes when it is not kept: the programs hand their standard streams,
// a front end whatever shows its lines. The conversion itself never writes to a stream.
class CConsoleWriter {
 public:
  virtual void Write(ConsoleStream stream, std::string_view text) = 0;
  // Lets what has been written so far reach its reader.
  virtual void Flush() = 0;

 protected:
  CConsoleWriter() = default;
  ~CConsoleWriter() = default;
  CConsoleWriter(const CConsoleWriter&) = default;
  CConsoleWriter& operator=(const CConsoleWriter&) = default;
};

// Where the converter's messages go: to a writer, kept in memory (tests, the fuzz target, a
// tool that prints a file's lines once it is done with it), or nowhere.
class CConsole {
 public:
  // kDiscard keeps nothing: for lines nobody reads, which a file of many warnings makes by the
  // megabyte.
  enum class Mode { kCapture, kDiscard };

  explicit CConsole(Mode mode = Mode::kCapture) : discards_(mode == Mode::kDiscard) {}
  explicit CConsole(CConsoleWriter& writer) : writer_(&writer) {}

  void Out(std::string_view text) { Write(ConsoleStream::kOut, text); }
  void Err(std::string_view text) { Write(ConsoleStream::kErr, text); }
  void Write(ConsoleStream stream, std::string_view text);
  void Flush();

  // What a capturing console kept, stream by stream.
  const std::string& CapturedOut() const { return capturedOut_; }
  const std::string& CapturedErr() const { return capturedErr_; }
  // Writes what it kept to another console, both streams in the order they came.
  void ReplayTo(CConsole& other) const;

 private:
  CConsoleWriter* writer_ = nullptr;
  bool discards_ = false;
  std::string capturedOut_;
  std::string capturedErr_;
  // The kept text as runs of one stream, in order: (stream, bytes).
  std::vector<std::pair<ConsoleStream, std::size_t>> runs_;
};

// printf-style formatting into a string, for the few formatted console lines.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
