#include "support/pty.h"

#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace qvrtest {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until `descriptor` can be read or the deadline passes; false on the deadline.
bool Readable(int descriptor, Clock::time_point deadline) {
  for (;;) {
    pollfd ready{descriptor, POLLIN, 0};
    const int count = ::poll(&ready, 1, MillisecondsLeft(deadline));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    return count > 0;
  }
}

// Only async-signal-safe calls between fork and exec: the test runner may hold locks.
[[noreturn]] void RunChild(const std::vector<char*>& argv, const char* directory, int slave,
                           int pipeOut) {
  if (::login_tty(slave) != 0 || ::chdir(directory) != 0) {
    ::_exit(126);
  }
  if (pipeOut >= 0 && ::dup2(pipeOut, STDOUT_FILENO) < 0) {
    ::_exit(126);
  }
  // The program starts as a shell starts it: default signal actions, nothing blocked, and no
  // core file from a signal the test sends.
  for (int number = 1; number < NSIG; ++number) {
    ::signal(number, SIG_DFL);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

CPtyProcess::CPtyProcess(const std::vector<std::string>& argv, const std::string& directory,
                         Output output) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(slave_, &before_);
  int pipeEnds[2] = {-1, -1};
  if (output == Output::kPipe && ::pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return;
  }
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // The child's descriptor of the slave side becomes its terminal; the test keeps its own.
  const int childSlave = ::dup(slave_);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (pipeEnds[0] >= 0) {
      ::close(pipeEnds[0]);
    }
    RunChild(arguments, directory.c_str(), childSlave, pipeEnds[1]);
  }
  ::close(childSlave);
  if (pipeEnds[1] >= 0) {
    ::close(pipeEnds[1]);
  }
  pipe_ = pipeEnds[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "no process: " << std::strerror(errno);
  }
}

CPtyProcess::~CPtyProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (const int descriptor : {master_, slave_, pipe_}) {
    if (descriptor >= 0) {
      ::close(descriptor);
    }
  }
}

bool CPtyProcess::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (shown_.find(text) == std::string::npos) {
    if (master_ < 0 || !Readable(master_, deadline)) {
      return false;
    }
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    shown_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

std::string CPtyProcess::ReadPipe(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string text;
  while (pipe_ >= 0 && Readable(pipe_, deadline)) {
    char buffer[4096];
    const ssize_t count = ::read(pipe_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

void CPtyProcess::Type(std::string_view bytes) {
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void CPtyProcess::HangUp() {
  ::close(master_);
  master_ = -1;
}

std::optional<int> CPtyProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      return status;
    }
    if (done < 0 || MillisecondsLeft(deadline) == 0) {
      return std::nullopt;
    }
    // The child's end cannot be polled for; what it shows meanwhile is kept.
    if (master_ >= 0 &&
        Readable(master_, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)))) {
      char buffer[4096];
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count > 0) {
        shown_.append(buffer, static_cast<std::size_t>(count));
      }
    } else {
      ::usleep(1000);
    }
  }
}

termios CPtyProcess::ModeNow() const {
  termios mode{};
  EXPECT_EQ(::tcgetattr(slave_, &mode), 0) << std::strerror(errno);
  return mode;
}

std::string CPtyProcess::PendingInput() const {
  termios raw = ModeNow();
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  EXPECT_EQ(::tcsetattr(slave_, TCSANOW, &raw), 0) << std::strerror(errno);
  std::string pending;
  char buffer[256];
  for (ssize_t count; (count = ::read(slave_, buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<std::size_t>(count));
  }
  return pending;
}

std::string ModeDifference(const termios& expected, const termios& actual) {
  std::string differences;
  const auto compare = [&](const char* field, unsigned long want, unsigned long got) {
    if (want != got) {
      char line[96];
      std::snprintf(line, sizeof line, "%s: %#lx, not %#lx; ", field, got, want);
      differences += line;
    }
  };
  compare("c_iflag", expected.c_iflag, actual.c_iflag);
  compare("c_oflag", expected.c_oflag, actual.c_oflag);
  compare("c_cflag", expected.c_cflag, actual.c_cflag);
  compare("c_lflag", expected.c_lflag, actual.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    const std::string name = "c_cc[" + std::to_string(i) + "]";
    compare(name.c_str(), expected.c_cc[i], actual.c_cc[i]);
  }
  compare("input speed", ::cfgetispeed(&expected), ::cfgetispeed(&actual));
  compare("output speed", ::cfgetospeed(&expected), ::cfgetospeed(&actual));
  return differences;
}

}  // namespace qvrtest

#endif  // _WIN32
