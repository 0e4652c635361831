#include "format/console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

void CConsole::Out(std::string_view text) {
  if (mode_ == Mode::kCapture) {
    capturedOut_.append(text);
    return;
  }
  platform::WriteConsoleText(stdout, text);
}

void CConsole::Err(std::string_view text) {
  if (mode_ == Mode::kCapture) {
    capturedErr_.append(text);
    return;
  }
  std::fflush(stdout);
  platform::WriteConsoleText(stderr, text);
  std::fflush(stderr);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}
