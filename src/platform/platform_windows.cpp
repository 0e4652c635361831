#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

std::filesystem::path PathFromNarrow(const std::string& narrow) {
  return std::filesystem::path(windows::WideFromUtf8(narrow));
}

std::string NarrowFromPath(const std::filesystem::path& path) {
  const StName name = windows::NameFromWide(path.native());
  if (!name.usable) {
    throw std::filesystem::filesystem_error("file name is not valid UTF-16",
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  }
  return name.text;
}

void PauseForKey() {
  // The command processor's pause writes its prompt to the same console: ours must come first.
  std::fflush(stdout);
  std::fflush(stderr);
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}

}  // namespace platform
