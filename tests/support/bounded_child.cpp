/*
 * Runs a conversion or a write in a forked child under resource limits, so that whatever goes
 * wrong there leaves the test process intact. The result travels back as the child's exit status:
 * Convert turns each outcome, exceptions included, into a BoundedEnd, which the child exits with
 * and the parent casts back. A child ended by a signal has no such status and is reported apart.
 */
#include "support/bounded_child.h"

#ifndef _WIN32

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <new>

#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

BoundedEnd Convert(const Bytes& bytes, const StLimits& limits) {
  CConsole console(CConsole::Mode::kCapture);
  StClothFile file;
  file.path = "in.qvr";
  file.fileImage.assign(bytes.begin(), bytes.end());
  file.limits = limits;
  try {
    try {
      file.LoadImage(console);
    } catch (const std::bad_alloc&) {
      // Passed on to the outer handler; the catch-all below would otherwise report it as a plain
      // failure.
      throw;
    } catch (...) {
      // Decoding can fail after the document and its version are set, or before there is a
      // document at all, hence the null check.
      const bool version2 = file.document != nullptr && file.document->formatVersion == 2;
      return version2 ? BoundedEnd::kUndecodableVersion2 : BoundedEnd::kFailed;
    }
    if (file.document->formatVersion == 2) {
      return BoundedEnd::kAlreadyFormatted;
    }
    EncodeClothFile(file.document, console);
    return BoundedEnd::kConverted;
  } catch (const std::bad_alloc&) {
    return BoundedEnd::kOutOfMemory;
  } catch (...) {
    return BoundedEnd::kFailed;
  }
}

}  // namespace

void PrintTo(BoundedEnd end, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must stay in the order of BoundedEnd.
  static const char* const kNames[] = {"converted", "already formatted", "undecodable version 2",
                                       "failed",    "out of memory",     "killed"};
  *out << kNames[static_cast<int>(end)];
}

BoundedEnd ConvertInBoundedChild(const Bytes& file, const StLimits& limits,
                                 std::uint64_t allowanceBytes, unsigned seconds) {
  const pid_t child = ::fork();
  if (child < 0) {
    return BoundedEnd::kKilled;
  }
  if (child == 0) {
    std::size_t pages = 0;
    // The first number in statm is the process's whole address space in pages, while RLIMIT_AS
    // counts bytes: 1000 pages of 4096 with an allowance of 1000000 give a limit of 5096000.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bytes = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + allowanceBytes;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    ::alarm(seconds);
    ::_exit(static_cast<int>(Convert(file, limits)));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return BoundedEnd::kKilled;
  }
  return static_cast<BoundedEnd>(WEXITSTATUS(status));
}

std::optional<bool> RunUnderFileSizeLimit(std::uint64_t limitBytes,
                                          const std::function<bool()>& write) {
  const pid_t child = ::fork();
  if (child < 0) {
    return std::nullopt;
  }
  // The child leaves through _exit, which skips the exit handlers and stream buffers it inherited
  // from the test process.
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(write() ? 0 : 3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 0;
}

}  // namespace qvrtest

#endif  // _WIN32
