// Outputs that appear only complete. The temporary file beside the target is marked for deletion
// from the moment it exists, so that the system removes it however the process ends (Ctrl+C, a
// closed console window, TerminateProcess, a crash); the mark is cleared just before the file is
// renamed over the target, by the handle that wrote it.
//
// The bytes go to the file as they come rather than being gathered in memory: a large output
// then costs a conversion its chunk, not its size, as on other systems.

#include "platform/windows/system_headers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// WriteFile takes 32-bit lengths: larger pieces go in parts.
constexpr std::size_t kPart = 1u << 30;
constexpr int kNameAttempts = 100;

bool MarkForDeletion(HANDLE file, bool deleteOnClose) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The system's own path form for a rename by handle: "\??\" where the extended form has "\\?\".
std::wstring NativePath(const std::wstring& extended) {
  if (extended.starts_with(L"\\\\?\\")) {
    return L"\\??\\" + extended.substr(4);
  }
  return extended;
}

// Renames the open file over the target, replacing what stands there (a link is replaced, not
// followed). False with the system's error when it cannot.
bool RenameByHandle(HANDLE file, const std::wstring& target) {
  const std::wstring name = NativePath(target);
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, name.data(), nameBytes);
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

struct CAtomicFile::StState {
  std::wstring target;
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool good = false;
  std::string failure;
  std::uint64_t size = 0;

  void Fail(const std::string& why) {
    if (failure.empty()) {
      failure = why;
    }
    good = false;
  }
  void FailWithLastError() { Fail(windows::SystemMessage(::GetLastError())); }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (good && written < bytes.size()) {
      // Every write names its offset: a write by offset moves the file pointer, so appending
      // after an overwrite could not rely on it.
      OVERLAPPED at{};
      const std::uint64_t position = offset + written;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD request = static_cast<DWORD>(std::min(kPart, bytes.size() - written));
      DWORD count = 0;
      if (!::WriteFile(handle, bytes.data() + written, request, &count, &at)) {
        FailWithLastError();
        return;
      }
      if (count == 0) {
        Fail(windows::SystemMessage(ERROR_DISK_FULL));
        return;
      }
      written += count;
    }
  }

  void Close() {
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    }
  }
};

CAtomicFile::CAtomicFile(const std::string& path, TemporaryName /*naming*/)
    : state_(std::make_unique<StState>()) {
  StState& state = *state_;
  try {
    state.target = windows::SystemPath(path);
  } catch (const std::exception&) {
    state.Fail("the path is not UTF-8");
    return;
  }
  // An existing directory of that name is not a file to replace. A link found there is not
  // looked through: the rename replaces the link itself.
  const DWORD attributes = ::GetFileAttributesW(state.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    state.Fail("a folder stands at that path");
    return;
  }
  // A short name beside the target, so that a target name near the length limit still works.
  static std::atomic<unsigned long> serial{0};
  const std::size_t separator = state.target.find_last_of(L'\\');
  const std::wstring stem =
      state.target.substr(0, separator == std::wstring::npos ? 0 : separator + 1) + L".qvrconv-" +
      std::to_wstring(::GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < kNameAttempts && state.handle == INVALID_HANDLE_VALUE;
       ++attempt) {
    state.temporary = stem + std::to_wstring(serial++) + L".tmp";
    state.handle = ::CreateFileW(state.temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state.handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        state.Fail(windows::SystemMessage(error));
        return;
      }
    }
  }
  if (state.handle == INVALID_HANDLE_VALUE) {
    state.Fail(windows::SystemMessage(ERROR_FILE_EXISTS));
    return;
  }
  if (!MarkForDeletion(state.handle, true)) {
    state.FailWithLastError();
    state.Close();
    ::DeleteFileW(state.temporary.c_str());
    return;
  }
  state.good = true;
}

CAtomicFile::~CAtomicFile() {
  // Still open: never committed, so the system deletes it as the handle closes.
  state_->Close();
}

bool CAtomicFile::Good() const {
  return state_->good;
}

const std::string& CAtomicFile::Failure() const {
  return state_->failure;
}

void CAtomicFile::Append(std::span<const std::uint8_t> bytes) {
  StState& state = *state_;
  state.WriteAt(state.size, bytes);
  state.size += bytes.size();
}

void CAtomicFile::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  state_->WriteAt(offset, bytes);
}

bool CAtomicFile::Commit() {
  StState& state = *state_;
  if (state.handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (state.good && !::FlushFileBuffers(state.handle)) {
    state.FailWithLastError();
  }
  if (state.good && !MarkForDeletion(state.handle, false)) {
    state.FailWithLastError();
  }
  bool renamed = false;
  if (state.good) {
    renamed = RenameByHandle(state.handle, state.target);
    const DWORD error = renamed ? ERROR_SUCCESS : ::GetLastError();
    if (!renamed && error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION) {
      state.Fail(windows::SystemMessage(error));
    }
  }
  if (!state.good) {
    MarkForDeletion(state.handle, true);
    state.Close();
    return false;
  }
  state.Close();
  if (!renamed) {
    // A file system that cannot rename by handle: by name, once the handle is closed.
    if (!::MoveFileExW(state.temporary.c_str(), state.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      state.FailWithLastError();
      ::DeleteFileW(state.temporary.c_str());
      return false;
    }
  }
  state.good = false;
  return true;
}

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace platform
