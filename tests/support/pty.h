#pragma once

#ifndef _WIN32

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Test support: a program run on a pseudo-terminal, as a user at a terminal runs it. The test
// plays the terminal on the master side and keeps a descriptor of the slave side, through which
// it sees the terminal's mode and what is left in its input.
namespace qvrtest {

class CPtyProcess {
 public:
  enum class Output { kTerminal, kPipe };

  // Starts `argv` (the executable's path first) in `directory`, with the terminal as its
  // controlling terminal, standard input and standard error, and standard output on the terminal
  // or on a pipe. Fails the test (fatally) when the terminal or the process cannot be made.
  CPtyProcess(const std::vector<std::string>& argv, const std::string& directory, Output output);
  // Kills a process still running and closes every descriptor.
  ~CPtyProcess();
  CPtyProcess(const CPtyProcess&) = delete;
  CPtyProcess& operator=(const CPtyProcess&) = delete;

  // Reads what the terminal shows until `text` has appeared in it; false if it does not appear
  // within the timeout or the terminal hangs up first.
  bool ReadUntil(std::string_view text, std::chrono::milliseconds timeout);
  // Everything the terminal has shown so far.
  const std::string& Shown() const { return shown_; }
  // Reads what the pipe of standard output holds until it is closed.
  std::string ReadPipe(std::chrono::milliseconds timeout);

  // Types `bytes` on the terminal, as one write.
  void Type(std::string_view bytes);
  // Closes the master side: the terminal hangs up.
  void HangUp();
  pid_t Pid() const { return pid_; }

  // The wait status once the process has ended, or nothing if it runs on after the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  // The terminal's mode as the test found it before the process started, and as it is now.
  const termios& ModeBefore() const { return before_; }
  termios ModeNow() const;
  // The bytes a program reading the terminal next would get at once (switches the terminal to
  // non-canonical mode, so that a partial line counts too).
  std::string PendingInput() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  int pipe_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios before_{};
  std::string shown_;
};

// The fields in which two terminal modes differ (flags, control characters, speeds), or the empty
// string when they agree in every one.
std::string ModeDifference(const termios& expected, const termios& actual);

}  // namespace qvrtest

#endif  // _WIN32
