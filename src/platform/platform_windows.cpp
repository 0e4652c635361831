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
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// The buffer the executable's path is read through, terminating zero included.
constexpr DWORD kModulePathCapacity = 260;

[[noreturn]] void ThrowUnconvertible(const char* what) {
  throw std::filesystem::filesystem_error(what,
                                          std::make_error_code(std::errc::illegal_byte_sequence));
}

}  // namespace

char PathSeparator() {
  return '\\';
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string ExecutablePath() {
  char buffer[kModulePathCapacity] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathCapacity);
  if (length == 0) {
    return std::string();
  }
  // A longer path comes back cut to the buffer, with the terminating zero in its last place.
  return std::string(buffer, std::min<DWORD>(length, kModulePathCapacity - 1));
}

std::filesystem::path PathFromNarrow(const std::string& narrow) {
  if (narrow.empty()) {
    return std::filesystem::path();
  }
  const int narrowLength = static_cast<int>(narrow.size());
  const int wideLength =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), narrowLength, nullptr, 0);
  if (wideLength <= 0) {
    ThrowUnconvertible("path is not valid in the ANSI code page");
  }
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), narrowLength, wide.data(),
                        wideLength);
  return std::filesystem::path(wide);
}

std::string NarrowFromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) {
    return std::string();
  }
  // A name the code page cannot hold must not become a look-alike with '?' in it: that would
  // name another file, or none.
  const UINT codePage = ::GetACP();
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int wideLength = static_cast<int>(wide.size());
  const int narrowLength = ::WideCharToMultiByte(codePage, flags, wide.data(), wideLength, nullptr,
                                                 0, nullptr, usedDefaultOut);
  if (narrowLength <= 0 || usedDefault) {
    ThrowUnconvertible("file name cannot be expressed in the ANSI code page");
  }
  std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), wideLength, narrow.data(), narrowLength,
                        nullptr, usedDefaultOut);
  if (usedDefault) {
    ThrowUnconvertible("file name cannot be expressed in the ANSI code page");
  }
  return narrow;
}

namespace {

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  // WriteFile takes a 32-bit length: larger outputs go in pieces.
  constexpr std::size_t kChunk = 1u << 30;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD request = static_cast<DWORD>(std::min(kChunk, bytes.size() - written));
    DWORD count = 0;
    if (!::WriteFile(file, bytes.data() + written, request, &count, nullptr) || count == 0) {
      return false;
    }
    written += count;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // An existing directory of that name is not a file to replace.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A short name beside the target, so that a target name near the length limit still works.
  const std::size_t separator = path.find_last_of("\\/");
  const std::string directory = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  const std::string stem = directory + ".qvrconv-" + std::to_string(::GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = stem + std::to_string(attempt) + ".tmp";
    file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = WriteAll(file, bytes) && ::FlushFileBuffers(file) != 0;
  ok = ::CloseHandle(file) != 0 && ok;
  ok = ok && ::MoveFileExA(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    ::DeleteFileA(temporary.c_str());
  }
  return ok;
}

// The bytes are gathered in memory and handed to WriteFileAtomically on commit, so that the rules
// for the target live in one place on this system.
struct CAtomicFile::StState {
  std::string path;
  std::vector<std::uint8_t> bytes;
  bool good = true;
};

CAtomicFile::CAtomicFile(const std::string& path) : state_(std::make_unique<StState>()) {
  state_->path = path;
}

CAtomicFile::~CAtomicFile() = default;

bool CAtomicFile::Good() const {
  return state_->good;
}

void CAtomicFile::Append(std::span<const std::uint8_t> bytes) {
  if (state_->good) {
    state_->bytes.insert(state_->bytes.end(), bytes.begin(), bytes.end());
  }
}

void CAtomicFile::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t>& held = state_->bytes;
  state_->good = state_->good && offset <= held.size() && bytes.size() <= held.size() - offset;
  if (state_->good) {
    std::copy(bytes.begin(), bytes.end(), held.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

bool CAtomicFile::Commit() {
  const bool ok = state_->good && WriteFileAtomically(state_->path, state_->bytes);
  state_->good = false;
  state_->bytes = {};
  return ok;
}

void* AllocateLarge(std::size_t bytes) {
  return ::operator new(bytes);
}

void ReleaseLarge(void* memory, std::size_t /*bytes*/) noexcept {
  ::operator delete(memory);
}

void PauseForKey() {
  // The command processor's pause writes its prompt to the same console: ours must come first.
  std::fflush(stdout);
  std::fflush(stderr);
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}

}  // namespace platform
