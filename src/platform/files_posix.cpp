/*
 * Lists, examines, reads and stream-writes files through POSIX descriptors and std::filesystem.
 * The two stream classes keep a descriptor in `handle_`, negative when there is none: opening sets
 * it, Read or Write uses it, and the destructor closes what is left. Opening by path checks the
 * kind of the descriptor obtained, so that the check concerns the very object opened. Sameness is
 * judged by device and inode numbers, except in PathIdentity, which works on the spelling alone.
 * Interrupted reads and writes are repeated, and errno is taken before a close can overwrite it.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

// Listing and reading, where narrow names are the file system's own bytes and every name is
// usable.
namespace platform {

std::vector<StEntry> ListDirectory(const std::string& directory) {
  std::vector<StEntry> entries;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(directory)) {
    // The listing's own type of the entry where it gives one: a link is not its target.
    std::error_code error;
    // When the type cannot be obtained, the error overload gives file_type::none, so the entry is
    // still listed, as no folder, and the listing goes on.
    const bool folder = entry.symlink_status(error).type() == std::filesystem::file_type::directory;
    entries.push_back(StEntry{StName{entry.path().filename().native(), true}, folder});
  }
  return entries;
}

bool IsRegularFile(const std::string& path) {
  return std::filesystem::is_regular_file(std::filesystem::status(path));
}

StPathStatus StatusOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // ENOTDIR means that a component above is no folder: with a file at "a.txt", "a.txt/b" is
    // missing rather than unknown.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return StPathStatus{missing ? PathKind::kMissing : PathKind::kUnknown, 0};
  }
  if (S_ISREG(status.st_mode)) {
    return StPathStatus{PathKind::kFile, static_cast<std::uint64_t>(status.st_size)};
  }
  return StPathStatus{S_ISDIR(status.st_mode) ? PathKind::kFolder : PathKind::kOther, 0};
}

bool MakeFolders(const std::string& folder, std::string& failure) {
  std::error_code error;
  // The returned bool is also false when the folder already exists, so only `error` tells failure.
  std::filesystem::create_directories(folder, error);
  if (error) {
    failure = error.message();
    return false;
  }
  return true;
}

std::string PathIdentity(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // From /home/u, both "./b.txt" and "x/../b.txt" become "/home/u/b.txt". If the working directory
  // cannot be obtained, the path as given serves as the key.
  return error ? path : absolute.lexically_normal().native();
}

bool SameFile(const std::string& first, const std::string& second) {
  struct stat one {};
  struct stat other {};
  // Inode numbers are unique only within one device, so both numbers must match.
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool ReadWholeFile(const std::string& path, UnsetBytes& bytes, std::string* failure) {
  // Empties `bytes` on every failure, so neither a partial read nor an earlier file's contents can
  // be taken for this file; the capacity stays for the next read.
  auto fail = [&](int error) {
    if (failure != nullptr) {
      *failure = std::generic_category().message(error);
    }
    bytes.clear();
    return false;
  };
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return fail(errno);
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(descriptor);
    return fail(error);
  }
  // Room held from an earlier file is used again; none of what it held is kept.
  bytes.clear();
  // The length is fixed here: bytes appended to the file later are not read, and a size of 0 skips
  // the loop and succeeds with an empty buffer.
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t read = 0;
  int error = 0;
  while (read < bytes.size()) {
    // A read may give less than asked: after 6 of 10 bytes, the next asks for 4 at offset 6.
    const ssize_t count = ::read(descriptor, bytes.data() + read, bytes.size() - read);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      // A file that yields less than its length fails rather than passing on a stub.
      error = count < 0 ? errno : EIO;
      break;
    }
    read += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return error == 0 ? true : fail(error);
}

CInputFile::~CInputFile() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
  }
}

bool CInputFile::Open(const std::string& path, std::string& failure) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    failure = std::generic_category().message(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    failure = std::generic_category().message(S_ISDIR(status.st_mode) ? EISDIR : errno);
    ::close(descriptor);
    return false;
  }
  // Set only once the descriptor has passed the checks, so a failed Open leaves the object
  // unchanged.
  handle_ = descriptor;
  size_ = static_cast<std::uint64_t>(status.st_size);
  return true;
}

// A short count is not the end; only 0 is. An empty `buffer` gives 0 too, so callers must pass
// room.
std::optional<std::size_t> CInputFile::Read(std::span<char> buffer, std::string& failure) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      failure = std::generic_category().message(errno);
      return std::nullopt;
    }
  }
}

namespace {

// A socket's path is connected to, not opened.
int ConnectedSocket(const std::string& path) {
  sockaddr_un address{};
  // A path that fills the array is refused as well, which keeps one byte of the zeroed `address`
  // as the terminator that path.copy does not write. Setting errno lets Open report this like a
  // system failure.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor >= 0 &&
      ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

}  // namespace

COutputStreamFile::~COutputStreamFile() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
  }
}

bool COutputStreamFile::Open(const std::string& path, std::string& failure) {
  struct stat status {};
  // A failed stat is not reported here: the open below then fails or succeeds on its own and
  // supplies the reason.
  if (::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
    handle_ = ConnectedSocket(path);
  } else {
    // Neither created nor truncated: what is not there, or is a file, is not written.
    handle_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (handle_ < 0) {
    failure = std::generic_category().message(errno);
    return false;
  }
  // The path may have come to name something else since the stat above, so the descriptor is
  // examined again.
  if (::fstat(static_cast<int>(handle_), &status) != 0 || S_ISREG(status.st_mode) ||
      S_ISDIR(status.st_mode)) {
    failure = std::generic_category().message(S_ISDIR(status.st_mode) ? EISDIR : EEXIST);
    ::close(static_cast<int>(handle_));
    // Otherwise the destructor would close this number again, when it may already belong to
    // another file.
    handle_ = -1;
    return false;
  }
  return true;
}

bool COutputStreamFile::OpenStandardStream(int stream, std::string& failure) {
  // A duplicate shares the stream's position, yet closing it leaves the standard stream open. No
  // kind is refused here, so a stream redirected to a regular file is accepted.
  handle_ = ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
  if (handle_ < 0) {
    failure = std::generic_category().message(errno);
    return false;
  }
  return true;
}

std::optional<int> StandardStreamAt(const std::string& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    return std::nullopt;
  }
  // Standard output is tried first and wins when both streams go to one file; a closed stream
  // fails fstat and is passed over.
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open {};
    if (::fstat(stream, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
      return stream;
    }
  }
  return std::nullopt;
}

bool COutputStreamFile::Write(std::span<const std::uint8_t> bytes, std::string& failure) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    // A count of 0 for a non-empty span counts as an I/O error, since repeating it might never
    // end.
    if (count <= 0) {
      failure = std::generic_category().message(count < 0 ? errno : EIO);
      return false;
    }
    // If 60 of 100 bytes were taken, the span shrinks to the remaining 40.
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

bool COutputStreamFile::Close(std::string& failure) {
  const int descriptor = static_cast<int>(handle_);
  // Cleared before the close, so that the destructor does not close the number a second time even
  // when this close fails.
  handle_ = -1;
  // An interrupted close is not repeated: Linux has already released the descriptor by then.
  // Closing an object that holds none succeeds.
  if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) {
    failure = std::generic_category().message(errno);
    return false;
  }
  return true;
}

bool COutputStreamFile::WritesInto(std::FILE* stream) const {
  struct stat own {};
  struct stat other {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &own) != 0 ||
      ::fstat(::fileno(stream), &other) != 0) {
    return false;
  }
  // One file (a pipe, a FIFO), or one device by whichever of its nodes it is reached.
  return (own.st_dev == other.st_dev && own.st_ino == other.st_ino) ||
         (S_ISCHR(own.st_mode) && S_ISCHR(other.st_mode) && own.st_rdev == other.st_rdev);
}

}  // namespace platform
