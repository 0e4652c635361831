#include "app/standard_console.h"

#include <cstdio>

#include "platform/platform.h"

void CStandardStreams::Write(ConsoleStream stream, std::string_view text) {
  if (stream == ConsoleStream::kOut) {
    platform::WriteConsoleText(stdout, text);
    return;
  }
  std::fflush(stdout);
  platform::WriteConsoleText(stderr, text);
  std::fflush(stderr);
}

void CStandardStreams::Flush() {
  std::fflush(stdout);
}
