#include "platform/windows/wide.h"

#include "platform/windows/system_headers.h"

#include <cstdio>
#include <system_error>

namespace platform::windows {

namespace {

std::string Utf8FromWide(std::wstring_view wide, DWORD flags) {
  const int wideLength = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return std::string();
  }
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), wideLength, narrow.data(), length, nullptr,
                        nullptr);
  return narrow;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

StName NameFromWide(std::wstring_view wide) {
  if (wide.empty()) {
    return StName{};
  }
  std::string strict = Utf8FromWide(wide, WC_ERR_INVALID_CHARS);
  if (!strict.empty()) {
    return StName{std::move(strict), true};
  }
  // Only an unpaired surrogate fails the strict form; the lenient one shows it as U+FFFD.
  return StName{Utf8FromWide(wide, 0), false};
}

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  const int narrowLength = static_cast<int>(utf8.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), narrowLength, nullptr, 0);
  if (length <= 0) {
    throw std::filesystem::filesystem_error("path is not UTF-8",
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), narrowLength, wide.data(),
                        length);
  return wide;
}

std::wstring ExtendedLengthPath(std::wstring_view absolute) {
  if (StartsWith(absolute, L"\\\\?\\") || StartsWith(absolute, L"\\\\.\\") ||
      StartsWith(absolute, L"\\??\\")) {
    return std::wstring(absolute);
  }
  if (StartsWith(absolute, L"\\\\")) {
    return L"\\\\?\\UNC\\" + std::wstring(absolute.substr(2));
  }
  const bool driveAbsolute = absolute.size() >= 3 && absolute[1] == L':' && absolute[2] == L'\\';
  return driveAbsolute ? L"\\\\?\\" + std::wstring(absolute) : std::wstring(absolute);
}

std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  if (wide.empty() || StartsWith(wide, L"\\\\?\\")) {
    return wide;
  }
  // The extended form is taken literally: "." and "..", "/" and a relative start must be
  // resolved first, and the system's own resolution is the one every other call would apply.
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return wide;
    }
    if (length < full.size()) {
      full.resize(length);
      return ExtendedLengthPath(full);
    }
    full.resize(length);
  }
}

bool IsDevicePath(std::wstring_view systemPath) {
  constexpr std::wstring_view kDevices = L"\\\\.\\";
  if (!StartsWith(systemPath, kDevices)) {
    return false;
  }
  const std::wstring_view rest = systemPath.substr(kDevices.size());
  const std::size_t separator = rest.find_first_of(L"\\/");
  if (separator == std::wstring_view::npos) {
    return !rest.empty();
  }
  // Below a device, a volume's files ("\\.\C:\mods\cape.qvr") are files like any other; the
  // names below the pipe and mailslot file systems are streams.
  std::wstring root(rest.substr(0, separator));
  for (wchar_t& c : root) {
    c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  }
  return (root == L"pipe" || root == L"mailslot") && separator + 1 < rest.size();
}

std::string SystemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length == 0 ? std::wstring() : std::wstring(buffer, length);
  if (buffer != nullptr) {
    ::LocalFree(buffer);
  }
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) {
    return "system error " + std::to_string(error);
  }
  return Utf8FromWide(text, 0);
}

CUtf8Console::CUtf8Console() : previousCodePage_(::GetConsoleOutputCP()) {
  if (previousCodePage_ != 0 && previousCodePage_ != CP_UTF8) {
    ::SetConsoleOutputCP(CP_UTF8);
  }
}

CUtf8Console::~CUtf8Console() {
  if (previousCodePage_ != 0 && previousCodePage_ != CP_UTF8) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::SetConsoleOutputCP(previousCodePage_);
  }
}

}  // namespace platform::windows
