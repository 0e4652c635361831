// Outputs that appear only complete, and temporary files that no end of the process leaves
// behind.

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace platform {

namespace {

std::string SystemText(int error) {
  return std::generic_category().message(error);
}

// ---- Named temporary files, removed when a signal ends the process -----------------------------
//
// The handler may run at any moment on any thread, so it reads only fixed tables that are never
// freed and calls only unlink, nanosleep, sigaction and raise. A slot is claimed before its file
// is made and given up after the file is renamed or removed, so no file that exists is ever
// unlisted. Other threads go on while the handler runs, so the handler first says that the
// process is ending, and a file being made at that moment is settled with its maker: the maker
// removes it once its call returns, and the handler waits for that before the process ends.

// A file-size limit is not among them: the programs ignore that signal, so that a write over the
// limit fails with the system's reason like any other failed write.
constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
// More than the most files the programs write at once (the tool's jobs are at most 1024).
constexpr std::size_t kGuardSlots = 1100;

enum : unsigned {
  kSlotFree = 0,
  kSlotClaimed,  // being filled by its owner, or taken for good by the handler
  kSlotMaking,   // its owner is making the file now: it may or may not exist yet
  kSlotHeld,     // the file exists
  kSlotEnding,   // the handler asks the maker to remove what it made
  kSlotGone,     // the maker has removed it, or made nothing
};

// The states apart from the paths, so that the handler's scan touches a few pages only.
std::atomic<unsigned> guardStates[kGuardSlots];
pthread_t guardMakers[kGuardSlots];
char guardPaths[kGuardSlots][PATH_MAX];
std::atomic<bool> processEnding{false};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

[[noreturn]] void WaitForTheEnd() {
  for (;;) {
    ::pause();
  }
}

// Removes the slot's file for good, or has its maker do so; false while a maker is still at work.
bool SettleSlot(std::size_t i) {
  for (;;) {
    unsigned state = guardStates[i].load();
    switch (state) {
      case kSlotHeld:
        if (guardStates[i].compare_exchange_strong(state, kSlotClaimed)) {
          ::unlink(guardPaths[i]);
          return true;
        }
        continue;
      case kSlotMaking:
        if (::pthread_equal(guardMakers[i], ::pthread_self()) != 0) {
          // The handler interrupted this very thread's making: the file is there or never will be.
          ::unlink(guardPaths[i]);
          guardStates[i].store(kSlotClaimed);
          return true;
        }
        if (guardStates[i].compare_exchange_strong(state, kSlotEnding)) {
          return false;
        }
        continue;
      case kSlotEnding:
        return false;
      default:
        return true;
    }
  }
}

void RemoveGuardedAndEnd(int caught) {
  processEnding.store(true);
  bool settled = true;
  for (std::size_t i = 0; i < kGuardSlots; ++i) {
    settled = SettleSlot(i) && settled;
  }
  // Makers at work finish their call, remove what it made and say so; a maker stuck in the file
  // system is not waited for beyond a few seconds.
  constexpr int kWaitSteps = 3000;
  const timespec step{0, 1000000};
  for (int waited = 0; !settled && waited < kWaitSteps; ++waited) {
    ::nanosleep(&step, nullptr);
    settled = true;
    for (std::size_t i = 0; i < kGuardSlots; ++i) {
      settled = guardStates[i].load() != kSlotEnding && settled;
    }
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(caught, &standard, nullptr);
  // Blocked while the handler runs: delivered, with its default action, once it returns.
  ::raise(caught);
}

void InstallRemovalOnSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int each : kRemovingSignals) {
      struct sigaction current {};
      ::sigaction(each, nullptr, &current);
      // A signal the program was started with ignored (nohup, say) stays ignored.
      if (current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction removing {};
      removing.sa_handler = RemoveGuardedAndEnd;
      ::sigemptyset(&removing.sa_mask);
      for (const int other : kRemovingSignals) {
        ::sigaddset(&removing.sa_mask, other);
      }
      ::sigaction(each, &removing, nullptr);
    }
  });
}

// A slot of the tables, or none.
using GuardSlot = std::size_t;
constexpr GuardSlot kNoGuard = kGuardSlots;

// Lists a path for removal on a signal before its file is made; kNoGuard when it cannot be
// listed (the table is full). Once the process is ending, nothing more is made.
GuardSlot BeginMaking(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return kNoGuard;  // no file of that path can be made either
  }
  InstallRemovalOnSignals();
  for (std::size_t i = 0; i < kGuardSlots; ++i) {
    unsigned free = kSlotFree;
    if (guardStates[i].compare_exchange_strong(free, kSlotClaimed)) {
      std::memcpy(guardPaths[i], path.c_str(), path.size() + 1);
      guardMakers[i] = ::pthread_self();
      guardStates[i].store(kSlotMaking);
      // A handler that passed the slot while it was being filled has said so before.
      if (processEnding.load()) {
        guardStates[i].store(kSlotGone);
        WaitForTheEnd();
      }
      return i;
    }
  }
  return kNoGuard;
}

// Says whether the file was made. A handler that asked meanwhile gets it removed, and the thread
// makes nothing more; a slot whose file was not made is given up.
void EndMaking(GuardSlot& slot, bool made) {
  if (slot == kNoGuard) {
    return;
  }
  unsigned making = kSlotMaking;
  if (guardStates[slot].compare_exchange_strong(making, made ? kSlotHeld : kSlotFree)) {
    if (!made) {
      slot = kNoGuard;
    }
    return;
  }
  if (made) {
    ::unlink(guardPaths[slot]);
  }
  guardStates[slot].store(kSlotGone);
  WaitForTheEnd();
}

void Unguard(GuardSlot& slot) {
  if (slot != kNoGuard) {
    unsigned held = kSlotHeld;
    guardStates[slot].compare_exchange_strong(held, kSlotFree);
    slot = kNoGuard;
  }
}

// The next temporary name beside a target: short, so that a target name near the length limit
// still works, and unique within the process across threads.
std::string TemporaryPath(const std::string& directory) {
  static std::atomic<unsigned long> serial{0};
  return directory + ".qvrconv-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
         ".tmp";
}

constexpr int kNameAttempts = 100;

#ifdef O_TMPFILE
// An unnamed file is linked in through its entry in /proc (the other way needs a privilege):
// without /proc, files are named from the start.
bool CanLinkUnnamedFiles() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}
#endif

bool WriteAll(int descriptor, std::span<const std::uint8_t> bytes, std::string& failure) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      failure = SystemText(count < 0 ? errno : ENOSPC);
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

struct CAtomicFile::StState {
  std::string path;
  std::string directory;  // of the target, with its separator; empty for the working directory
  std::string temporary;  // the temporary file's name, while it has one
  GuardSlot guard = kNoGuard;
  int descriptor = -1;
  bool good = false;
  std::string failure;
  std::uint64_t size = 0;
  std::uint64_t writebackStart = 0;  // bytes before it are on their way to the disk

  void Fail(const std::string& why) {
    if (failure.empty()) {
      failure = why;
    }
    good = false;
  }

  // A named file beside the target, listed for removal before it exists.
  void OpenNamed() {
    for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
      temporary = TemporaryPath(directory);
      guard = BeginMaking(temporary);
      descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      const int error = errno;
      EndMaking(guard, descriptor >= 0);
      if (descriptor < 0) {
        temporary.clear();
        if (error != EEXIST) {
          Fail(SystemText(error));
          return;
        }
      }
    }
    if (descriptor < 0) {
      Fail(SystemText(EEXIST));
    }
  }

  // Gives the unnamed file a temporary name in the target's directory, so that rename can put it
  // over the target (a link cannot replace a name).
  bool NameUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      temporary = TemporaryPath(directory);
      guard = BeginMaking(temporary);
      const int linked =
          ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW);
      const int error = errno;
      EndMaking(guard, linked == 0);
      if (linked == 0) {
        return true;
      }
      temporary.clear();
      if (error != EEXIST) {
        Fail(SystemText(error));
        return false;
      }
    }
    Fail(SystemText(EEXIST));
    return false;
  }
};

CAtomicFile::CAtomicFile(const std::string& path, TemporaryName naming)
    : state_(std::make_unique<StState>()) {
  StState& state = *state_;
  state.path = path;
  // The output is replaced as a name, the way rename does it: a link found there is replaced,
  // never followed, so no route through it can reach the input or any other file. A hard link
  // to the input is only one of its names, and the input keeps its own.
  struct stat status {};
  const bool exists = ::lstat(path.c_str(), &status) == 0;
  // An existing directory of that name is not a file to replace.
  if (exists && S_ISDIR(status.st_mode)) {
    state.Fail("a folder stands at that path");
    return;
  }
  const std::size_t slash = path.rfind('/');
  state.directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
#ifdef O_TMPFILE
  if (naming == TemporaryName::kUnnamedWherePossible && CanLinkUnnamedFiles()) {
    const std::string folder = state.directory.empty() ? "." : state.directory;
    state.descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const int error = errno;
    // A file system without unnamed files, or an older kernel: a named file instead.
    if (state.descriptor < 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      state.Fail(SystemText(error));
      return;
    }
  }
#else
  static_cast<void>(naming);
#endif
  if (state.descriptor < 0) {
    state.OpenNamed();
    if (state.descriptor < 0) {
      return;
    }
  }
  // A replaced output file keeps its permissions, but not the set-user and set-group bits: the
  // new file is not the program the old one may have been. A link's own mode means nothing for a
  // file.
  const bool keepMode = exists && S_ISREG(status.st_mode);
  state.good = true;
  if (keepMode && ::fchmod(state.descriptor, status.st_mode & 0777) != 0) {
    state.Fail(SystemText(errno));
  }
}

CAtomicFile::~CAtomicFile() {
  StState& state = *state_;
  // Still open: never committed. An unnamed file goes with its descriptor.
  if (state.descriptor >= 0) {
    ::close(state.descriptor);
  }
  if (!state.temporary.empty()) {
    ::unlink(state.temporary.c_str());
  }
  Unguard(state.guard);
}

bool CAtomicFile::Good() const {
  return state_->good;
}

const std::string& CAtomicFile::Failure() const {
  return state_->failure;
}

void CAtomicFile::Append(std::span<const std::uint8_t> bytes) {
  StState& state = *state_;
  if (!state.good) {
    return;
  }
  if (!WriteAll(state.descriptor, bytes, state.failure)) {
    state.good = false;
    return;
  }
  state.size += bytes.size();
#ifdef __linux__
  // Start writing back what has gathered, so that the sync at the end finds little left to do.
  constexpr std::uint64_t kWritebackStep = 8u << 20;
  if (state.size - state.writebackStart >= kWritebackStep) {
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
    if (count <= 0) {
      state.Fail(SystemText(count < 0 ? errno : ENOSPC));
      return;
    }
    done += static_cast<std::size_t>(count);
  }
}

bool CAtomicFile::Commit() {
  StState& state = *state_;
  if (state.descriptor < 0) {
    return false;
  }
  if (state.good && ::fsync(state.descriptor) != 0) {
    state.Fail(SystemText(errno));
  }
  if (state.good && state.temporary.empty()) {
    state.NameUnnamed();
  }
  if (::close(state.descriptor) != 0) {
    state.Fail(SystemText(errno));
  }
  state.descriptor = -1;
  if (state.good && std::rename(state.temporary.c_str(), state.path.c_str()) != 0) {
    state.Fail(SystemText(errno));
  }
  if (!state.good && !state.temporary.empty()) {
    ::unlink(state.temporary.c_str());
  }
  const bool committed = state.good;
  state.temporary.clear();
  Unguard(state.guard);
  state.good = false;
  return committed;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace platform
