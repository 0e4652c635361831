#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

// The edge where the program's UTF-8 strings meet the system's UTF-16 (Windows only).
namespace platform::windows {

// A name as the system holds it, in the program's narrow form (see StName).
StName NameFromWide(std::wstring_view wide);

// The narrow form back to UTF-16. Bytes that are not UTF-8 leave as
// std::filesystem::filesystem_error: they never come from the system.
std::wstring WideFromUtf8(std::string_view utf8);

// The form of an absolute, normalised path that the wide file APIs take at any length: local
// paths get "\\?\", network paths "\\?\UNC\". Paths already in a device form and relative paths
// come back unchanged.
std::wstring ExtendedLengthPath(std::wstring_view absolute);

// A narrow path as the wide file APIs take it: converted, made absolute and normalised by the
// system, then in the extended-length form.
std::wstring SystemPath(const std::string& path);

// Whether a path in the system's form (SystemPath) names a device, never a file of a file
// system: a device itself ("\\.\NUL", which "NUL", "nul:" and on older systems "C:\mods\NUL"
// become; "\\.\CON", "\\.\COM1", a volume "\\.\C:"), or a named pipe or mailslot
// ("\\.\pipe\name").
bool IsDevicePath(std::wstring_view systemPath);

// The system's words for an error code of GetLastError, in UTF-8, without the final period and
// line end ("There is not enough space on the disk").
std::string SystemMessage(unsigned long error);

// For the run of the program, the console shows what the program writes as UTF-8; the code page
// it had is given back at the end.
class CUtf8Console {
 public:
  CUtf8Console();
  ~CUtf8Console();
  CUtf8Console(const CUtf8Console&) = delete;
  CUtf8Console& operator=(const CUtf8Console&) = delete;

 private:
  unsigned int previousCodePage_ = 0;
};

}  // namespace platform::windows
