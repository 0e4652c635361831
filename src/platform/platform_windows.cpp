#include <fcntl.h>
#include <io.h>

#include "platform/windows/system_headers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// The longest path the wide APIs take, terminating zero included.
constexpr DWORD kLongestPath = 32768;

}  // namespace

char PathSeparator() {
  return '\\';
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string ExecutablePath() {
  // A path that does not fit comes back cut to the buffer: grow it until the whole path fits,
  // or the folder listed would be some parent of the executable's own.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) {
      return std::string();
    }
    if (length < size) {
      const StName name = windows::NameFromWide(std::wstring_view(buffer.data(), length));
      return name.usable ? name.text : std::string();
    }
    if (size >= kLongestPath) {
      return std::string();
    }
    buffer.resize(std::min<DWORD>(size * 2, kLongestPath));
  }
}

void WriteConsoleText(std::FILE* stream, std::string_view text) {
  // The C runtime hands a console each byte through the code page, so UTF-8 would show as
  // garbage there even with the UTF-8 code page set: a console gets the text as UTF-16.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) && !text.empty() &&
      text.size() <= static_cast<std::size_t>(INT_MAX)) {
    const int textLength = static_cast<int>(text.size());
    // Bytes that are not UTF-8 show as U+FFFD rather than being dropped.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), textLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0 &&
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), textLength, wide.data(), length) == length) {
      std::fflush(stream);
      DWORD written = 0;
      if (::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(length), &written, nullptr)) {
        return;
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

void WriteStreamAsBinary(std::FILE* stream) {
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_BINARY);
}

void ReportFileSizeLimitAsFailure() {}

void PauseForKey() {
  // Only someone at the console can press a key, and only one who sees the prompt: with input or
  // output redirected (a log file, a pipe, a script) the program must neither write the prompt
  // there nor wait for a key no one is asked for.
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return;
  }
  // The command processor's pause writes its prompt to the same console: ours must come first.
  std::fflush(stdout);
  std::fflush(stderr);
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}

}  // namespace platform
