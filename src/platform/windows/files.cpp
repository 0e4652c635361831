// Listing, reading and writing through the wide APIs, in the extended-length form of every
// path, so that any name and any length the file system holds is reached.

#include <io.h>

#include "platform/windows/system_headers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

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

// Nothing stands there, or nothing can: a name with a wildcard that matched nothing, a drive
// that is not there.
bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE;
}

class CHandle {
 public:
  explicit CHandle(HANDLE handle) : handle_(handle) {}
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle over: closing it becomes the caller's.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool Close() {
    const bool closed = !valid() || ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::vector<StEntry> ListDirectory(const std::string& directory) {
  // With its separator, "C:" is the drive's root rather than the drive's current directory.
  const bool separated = !directory.empty() && IsPathSeparator(directory.back());
  const std::wstring folder = SystemPath(separated ? directory : directory + '\\');
  const std::wstring pattern = folder + L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<StEntry> entries;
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
      // A link or junction to a folder is a reparse point: not a folder of this one's own.
      const bool ownFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                             (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      entries.push_back(StEntry{windows::NameFromWide(name), ownFolder});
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

namespace {

// What stands at the path, links followed; `error` is set when the system would not say.
StPathStatus Examine(const std::string& path, DWORD& error) {
  error = ERROR_SUCCESS;
  const std::wstring wide = SystemPath(path);
  // The system tells no device by its attributes (NUL has none, or a file's), and looking at
  // a pipe would take one of its instances: a device is known by its name.
  if (windows::IsDevicePath(wide)) {
    return StPathStatus{PathKind::kOther, 0};
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    error = ::GetLastError();
    if (IsNotFound(error)) {
      error = ERROR_SUCCESS;
    }
    return StPathStatus{};
  }
  DWORD attributes = data.dwFileAttributes;
  std::uint64_t bytes = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: what it leads to decides, and a link that leads nowhere is nothing.
    CHandle target(::CreateFileW(wide.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!target.valid() || !::GetFileInformationByHandle(target.get(), &information)) {
      error = ::GetLastError();
      if (IsNotFound(error)) {
        error = ERROR_SUCCESS;
      }
      return StPathStatus{};
    }
    attributes = information.dwFileAttributes;
    bytes = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return StPathStatus{PathKind::kFolder, 0};
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return StPathStatus{PathKind::kOther, 0};
  }
  return StPathStatus{PathKind::kFile, bytes};
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  const StPathStatus status = Examine(path, error);
  if (error != ERROR_SUCCESS) {
    ThrowSystemError("cannot read the file's status", path, error);
  }
  return status.kind == PathKind::kFile;
}

StPathStatus StatusOf(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  const StPathStatus status = Examine(path, error);
  return error == ERROR_SUCCESS ? status : StPathStatus{PathKind::kUnknown, 0};
}

bool MakeFolders(const std::string& folder, std::string& failure) {
  const std::wstring full = SystemPath(folder);
  // Past the root ("\\?\C:\" or "\\?\UNC\server\share\"), each folder from the top down.
  std::size_t start = 0;
  if (full.starts_with(L"\\\\?\\UNC\\")) {
    start = full.find(L'\\', full.find(L'\\', 8) + 1);
  } else if (full.starts_with(L"\\\\?\\")) {
    start = full.find(L'\\', 4);
  }
  if (start == std::wstring::npos) {
    start = full.size();
  }
  for (std::size_t end = full.find(L'\\', start + 1);; end = full.find(L'\\', end + 1)) {
    const std::wstring part = full.substr(0, end);
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    const bool isFolder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder && !::CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      // Another conversion of the batch may have made it in the meantime.
      const DWORD now = ::GetFileAttributesW(part.c_str());
      if (error != ERROR_ALREADY_EXISTS || now == INVALID_FILE_ATTRIBUTES ||
          (now & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        failure = windows::SystemMessage(error);
        return false;
      }
    }
    if (end == std::wstring::npos) {
      return true;
    }
  }
}

std::string PathIdentity(const std::string& path) {
  std::wstring full = SystemPath(path);
  // One case, as the file system compares names; the invariant mapping is the system's own.
  if (!full.empty() && full.size() <= static_cast<std::size_t>(INT_MAX)) {
    const int length = static_cast<int>(full.size());
    std::wstring upper(full.size(), L'\0');
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), length, upper.data(),
                        length, nullptr, nullptr, 0) == length) {
      full = std::move(upper);
    }
  }
  return windows::NameFromWide(full).text;
}

bool SameFile(const std::string& first, const std::string& second) {
  // A file is one by its volume and its index on it, whatever the names that lead to it. A
  // device is no file, and is not opened to be looked at: a pipe would give up an instance.
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    const std::wstring wide = SystemPath(path);
    if (windows::IsDevicePath(wide)) {
      return false;
    }
    CHandle file(::CreateFileW(wide.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && ::GetFileInformationByHandle(file.get(), &information) != 0;
  };
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION other{};
  return identify(first, one) && identify(second, other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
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
  // Room held from an earlier file is used again; none of what it held is kept.
  bytes.clear();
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

CInputFile::~CInputFile() {
  if (handle_ != -1) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
}

bool CInputFile::Open(const std::string& path, std::string& failure) {
  // Shared for reading only, as ReadWholeFile opens it: nobody writes it meanwhile.
  CHandle file(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file.valid() || !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    failure = windows::SystemMessage(::GetLastError());
    return false;
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    failure = windows::SystemMessage(ERROR_INVALID_FUNCTION);
    return false;
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  handle_ = reinterpret_cast<std::intptr_t>(file.Release());
  return true;
}

std::optional<std::size_t> CInputFile::Read(std::span<char> buffer, std::string& failure) {
  const DWORD request = static_cast<DWORD>(std::min(kChunk, buffer.size()));
  DWORD count = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer.data(), request, &count, nullptr)) {
    failure = windows::SystemMessage(::GetLastError());
    return std::nullopt;
  }
  return count;
}

COutputStreamFile::~COutputStreamFile() {
  if (handle_ != -1) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  }
}

bool COutputStreamFile::Open(const std::string& path, std::string& failure) {
  // A device or a pipe that exists: never one created, nor a file written in place.
  CHandle file(::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) {
    failure = windows::SystemMessage(::GetLastError());
    return false;
  }
  if (::GetFileType(file.get()) == FILE_TYPE_DISK) {
    failure = windows::SystemMessage(ERROR_FILE_EXISTS);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file.Release());
  return true;
}

bool COutputStreamFile::Write(std::span<const std::uint8_t> bytes, std::string& failure) {
  while (!bytes.empty()) {
    const DWORD request = static_cast<DWORD>(std::min(kChunk, bytes.size()));
    DWORD count = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), request, &count, nullptr) ||
        count == 0) {
      failure = windows::SystemMessage(::GetLastError());
      return false;
    }
    bytes = bytes.subspan(count);
  }
  return true;
}

bool COutputStreamFile::OpenStandardStream(int stream, std::string& failure) {
  const HANDLE standard = reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
  HANDLE own = INVALID_HANDLE_VALUE;
  if (standard == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    failure = "the stream is not open";
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(own);
  return true;
}

std::optional<int> StandardStreamAt(const std::string& /*path*/) {
  return std::nullopt;
}

bool COutputStreamFile::WritesInto(std::FILE* stream) const {
  const HANDLE other = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (handle_ == -1 || other == INVALID_HANDLE_VALUE) {
    return false;
  }
  const HANDLE own = reinterpret_cast<HANDLE>(handle_);
  // A process has one console: two handles of it write to one screen. Other streams (a pipe,
  // NUL) have no identity the system tells, and a named pipe opened by name is an instance of
  // its own; files are told by their volume and index.
  DWORD mode = 0;
  if (::GetConsoleMode(own, &mode) && ::GetConsoleMode(other, &mode)) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION two{};
  return ::GetFileInformationByHandle(own, &one) && ::GetFileInformationByHandle(other, &two) &&
         one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

bool COutputStreamFile::Close(std::string& /*failure*/) {
  if (handle_ != -1) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
  }
  return true;
}

}  // namespace platform
