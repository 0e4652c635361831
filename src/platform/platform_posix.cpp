#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

char PathSeparator() {
  return '/';
}

bool IsPathSeparator(char c) {
  return c == '/';
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return std::string();
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path PathFromNarrow(const std::string& narrow) {
  return std::filesystem::path(narrow);
}

std::string NarrowFromPath(const std::filesystem::path& path) {
  return path.native();
}

namespace {

bool WriteAll(int descriptor, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  // An output that is a link to a file is written where the link points, so the link stays.
  std::string target = path;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const bool exists = ::stat(target.c_str(), &status) == 0;
  // An existing directory of that name is not a file to replace.
  if (exists && S_ISDIR(status.st_mode)) {
    return false;
  }
  // A short name beside the target, so that a target name near the length limit still works.
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary = directory + ".qvrconv-" + std::to_string(::getpid()) + "-" +
                std::to_string(attempt) + ".tmp";
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (descriptor < 0) {
    return false;
  }
  // A replaced output keeps its permissions.
  bool ok = !exists || ::fchmod(descriptor, status.st_mode & 07777) == 0;
  ok = ok && WriteAll(descriptor, bytes) && ::fsync(descriptor) == 0;
  ok = (::close(descriptor) == 0) && ok;
  ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
  }
  return ok;
}

struct CAtomicFile::StState {
  std::string path;
  std::string temporary;
  int descriptor = -1;
  bool good = false;
  std::uint64_t size = 0;
  std::uint64_t writebackStart = 0;  // bytes before it are on their way to the disk
};

CAtomicFile::CAtomicFile(const std::string& path) : state_(std::make_unique<StState>()) {
  StState& state = *state_;
  state.path = path;
  // The output is replaced as a name, the way rename does it: a link found there is replaced,
  // never followed; an existing directory of that name is not a file to replace.
  struct stat status {};
  const bool exists = ::lstat(path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100 && state.descriptor < 0; ++attempt) {
    state.temporary = directory + ".qvrconv-" + std::to_string(::getpid()) + "-" +
                      std::to_string(attempt) + ".tmp";
    state.descriptor =
        ::open(state.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (state.descriptor < 0 && errno != EEXIST) {
      return;
    }
  }
  if (state.descriptor < 0) {
    return;
  }
  // A replaced output file keeps its permissions; a link's own mode means nothing for a file.
  const bool keepMode = exists && S_ISREG(status.st_mode);
  state.good = !keepMode || ::fchmod(state.descriptor, status.st_mode & 07777) == 0;
}

CAtomicFile::~CAtomicFile() {
  // Still open: never committed, so the temporary file goes.
  if (state_->descriptor >= 0) {
    ::close(state_->descriptor);
    ::unlink(state_->temporary.c_str());
  }
}

bool CAtomicFile::Good() const {
  return state_->good;
}

void CAtomicFile::Append(std::span<const std::uint8_t> bytes) {
  StState& state = *state_;
  if (!state.good) {
    return;
  }
  state.good = WriteAll(state.descriptor, bytes);
  state.size += bytes.size();
#ifdef __linux__
  // Start writing back what has gathered, so that the sync at the end finds little left to do.
  constexpr std::uint64_t kWritebackStep = 8u << 20;
  if (state.good && state.size - state.writebackStart >= kWritebackStep) {
    ::sync_file_range(state.descriptor, static_cast<off_t>(state.writebackStart),
                      static_cast<off_t>(state.size - state.writebackStart), SYNC_FILE_RANGE_WRITE);
    state.writebackStart = state.size;
  }
#endif
}

void CAtomicFile::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  StState& state = *state_;
  std::size_t done = 0;
  while (state.good && done < bytes.size()) {
    const ssize_t count = ::pwrite(state.descriptor, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    state.good = count > 0;
    done += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
}

bool CAtomicFile::Commit() {
  StState& state = *state_;
  if (state.descriptor < 0) {
    return false;
  }
  bool ok = state.good && ::fsync(state.descriptor) == 0;
  ok = ::close(state.descriptor) == 0 && ok;
  state.descriptor = -1;
  ok = ok && std::rename(state.temporary.c_str(), state.path.c_str()) == 0;
  if (!ok) {
    ::unlink(state.temporary.c_str());
  }
  state.good = false;
  return ok;
}

void PauseForKey() {
  // Without a terminal nobody can press a key: scripts and pipelines must not hang here.
  if (!::isatty(STDIN_FILENO)) {
    return;
  }
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  termios saved{};
  const bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios single = saved;
    single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &single);
  }
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace platform
