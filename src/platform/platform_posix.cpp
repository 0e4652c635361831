#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

namespace {

// The signals that may end the wait for a key: the terminal's interrupt and quit keys, a hang-up,
// a request to terminate. Whichever comes first is kept, to be raised again once the terminal is
// back in the mode it was found in.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
volatile std::sig_atomic_t caughtSignal = 0;

void NoteSignal(int caught) {
  if (caughtSignal == 0) {
    caughtSignal = caught;
  }
}

// Catches the ending signals while it lives. They stay blocked except inside the wait itself, so
// none can slip in between a test of `caughtSignal` and the wait. A signal the program was started
// with ignored (nohup, say) stays ignored.
class CSignalCatcher {
 public:
  CSignalCatcher() {
    caughtSignal = 0;
    sigset_t ending;
    ::sigemptyset(&ending);
    for (const int each : kEndingSignals) {
      ::sigaddset(&ending, each);
    }
    ::sigprocmask(SIG_BLOCK, &ending, &previousMask_);
    waitMask_ = previousMask_;
    struct sigaction catching {};
    catching.sa_handler = NoteSignal;
    ::sigemptyset(&catching.sa_mask);
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) {
        ::sigaction(kEndingSignals[i], &catching, nullptr);
        ::sigdelset(&waitMask_, kEndingSignals[i]);
      }
    }
  }
  ~CSignalCatcher() {
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  CSignalCatcher(const CSignalCatcher&) = delete;
  CSignalCatcher& operator=(const CSignalCatcher&) = delete;

  // The mask to wait under: the caller's, with the caught signals let through.
  const sigset_t& WaitMask() const { return waitMask_; }

 private:
  sigset_t previousMask_{};
  sigset_t waitMask_{};
  struct sigaction previous_[kEndingSignalCount] {};
};

// Ends the program by the signal as its default action does, once the terminal is restored.
[[noreturn]] void RaiseAgain(int caught) {
  std::signal(caught, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, caught);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(caught);
  // The default action of every ending signal ends the process: this is not reached.
  std::_Exit(128 + caught);
}

// Waits for a key or an ending signal; gives the signal, or 0 for a key or the end of input.
int WaitForKeyOrSignal(const CSignalCatcher& catcher) {
  for (;;) {
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    const int ready =
        ::pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &catcher.WaitMask());
    if (caughtSignal != 0) {
      return caughtSignal;
    }
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return 0;
    }
    // One key may send several bytes (an arrow key sends three): take what has come at once.
    char key[64];
    const ssize_t count = ::read(STDIN_FILENO, key, sizeof key);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    return 0;
  }
}

}  // namespace

void WriteConsoleText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void WriteStreamAsBinary(std::FILE* /*stream*/) {}

void ReportFileSizeLimitAsFailure() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void PauseForKey() {
  // Only someone at a terminal can press a key, and only one who sees the prompt: with the
  // output piped or redirected, or in a script fed from elsewhere, the program must not hang.
  // A job in the background of its terminal cannot read it either.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) ||
      ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
    return;
  }
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  int caught = 0;
  {
    const CSignalCatcher catcher;
    // One key, unechoed, without waiting for a whole line; the interrupt key still interrupts.
    termios single = saved;
    single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &single);
    // The prompt comes once the terminal waits for the key, so that a key pressed on seeing it
    // is taken.
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    caught = WaitForKeyOrSignal(catcher);
    if (caught == 0) {
      // What else the key sent must not reach the shell after us.
      ::tcflush(STDIN_FILENO, TCIFLUSH);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  if (caught != 0) {
    RaiseAgain(caught);
  }
}

}  // namespace platform
