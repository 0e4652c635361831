// Listing, reading and writing through the wide APIs, in the extended-length form of every
// path, so that any name and any length the file system holds is reached.

#include "platform/windows/system_headers.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

using windows::SystemPath;

// WriteFile and ReadFile take 32-bit lengths: larger files go in pieces.
constexpr std::size_t kChunk = 1u << 30;

[[noreturn]] void ThrowSystemError(const char* what, const std::string& path, DWORD error) {
  throw std::filesystem::filesystem_error(
      what, windows::WideFromUtf8(path),
      std::error_code(static_cast<int>(error), std::system_category()));
}

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

class CHandle {
 public:
  explicit CHandle(HANDLE handle) : handle_(handle) {}
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !valid() || ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::vector<StName> ListDirectory(const std::string& directory) {
  // With its separator, "C:" is the drive's root rather than the drive's current directory.
  const bool separated = !directory.empty() && IsPathSeparator(directory.back());
  const std::wstring folder = SystemPath(separated ? directory : directory + '\\');
  const std::wstring pattern = folder + L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<StName> entries;
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A drive's root holds no "." or "..": when empty, it has nothing at all to list.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    const bool emptyDirectory = error == ERROR_FILE_NOT_FOUND &&
                                attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (emptyDirectory) {
      return entries;
    }
    ThrowSystemError("cannot list the directory", directory, error);
  }
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back(windows::NameFromWide(name));
    }
    if (!::FindNextFileW(find, &data)) {
      error = ::GetLastError();
      break;
    }
  } while (true);
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    ThrowSystemError("cannot list the directory", directory, error);
  }
  return entries;
}

bool IsRegularFile(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (IsNotFound(error)) {
      return false;
    }
    ThrowSystemError("cannot read the file's status", path, error);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  }
  // A link: what it leads to decides, and a link that leads nowhere is no file.
  CHandle target(::CreateFileW(wide.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.valid()) {
    const DWORD error = ::GetLastError();
    if (IsNotFound(error)) {
      return false;
    }
    ThrowSystemError("cannot follow the link", path, error);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(target.get(), &information)) {
    ThrowSystemError("cannot read the file's status", path, ::GetLastError());
  }
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadWholeFile(const std::string& path, UnsetBytes& bytes, std::string* failure) {
  auto fail = [&](DWORD error) {
    if (failure != nullptr) {
      *failure = windows::SystemMessage(error);
    }
    bytes.clear();
    return false;
  };
  CHandle file(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    return fail(::GetLastError());
  }
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return fail(ERROR_INVALID_FUNCTION);
  }
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    return fail(::GetLastError());
  }
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t read = 0;
  while (read < bytes.size()) {
    const DWORD request = static_cast<DWORD>(std::min(kChunk, bytes.size() - read));
    DWORD count = 0;
    if (!::ReadFile(file.get(), bytes.data() + read, request, &count, nullptr)) {
      return fail(::GetLastError());
    }
    if (count == 0) {
      return fail(ERROR_HANDLE_EOF);  // shorter than its size: no stub is passed on
    }
    read += count;
  }
  return true;
}

}  // namespace platform
