/*
 * Sends console text to a writer, into memory or nowhere. Captured text sits in one string per
 * stream; runs_ keeps the order in which they alternated, so ReplayTo can interleave them again.
 */
#include "format/console.h"

#include <cstdarg>
#include <cstdio>

void CConsole::Write(ConsoleStream stream, std::string_view text) {
  if (writer_ != nullptr) {
    writer_->Write(stream, text);
    return;
  }
  if (text.empty() || discards_) {
    return;
  }
  (stream == ConsoleStream::kOut ? capturedOut_ : capturedErr_).append(text);
  // Consecutive writes to one stream merge: out 3, out 2, err 4 bytes leave the runs (out, 5),
  // (err, 4).
  if (!runs_.empty() && runs_.back().first == stream) {
    runs_.back().second += text.size();
  } else {
    runs_.emplace_back(stream, text.size());
  }
}

void CConsole::Flush() {
  if (writer_ != nullptr) {
    writer_->Flush();
  }
}

void CConsole::ReplayTo(CConsole& other) const {
  std::size_t outAt = 0;
  std::size_t errAt = 0;
  for (const auto& [stream, length] : runs_) {
    std::size_t& at = stream == ConsoleStream::kOut ? outAt : errAt;
    const std::string& kept = stream == ConsoleStream::kOut ? capturedOut_ : capturedErr_;
    other.Write(stream, std::string_view(kept).substr(at, length));
    at += length;
  }
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up a va_list, so the writing pass needs another.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // The extra byte takes vsnprintf's terminating zero and is cut off again below.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}
