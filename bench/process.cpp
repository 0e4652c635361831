/*
 * Runs commands as child processes, measures them, and supplies the file and statistics helpers
 * for comparing the results. RunSideBySide does the measuring: it calls Start for each command,
 * then Wait for each child, and Run is the same path with a single command. A child that cannot be
 * started or does not exit 0 ends the whole benchmark through Fail, so a returned StRun stands for
 * complete success. Ratios and MedianRatio rely on both series being in round order.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace qvrbench {

void Fail(const std::string& what) {
  std::fprintf(stderr, "qvr_bench: %s\n", what.c_str());
  std::exit(1);
}

namespace {

// Each argument brings its own leading space, so callers end their text without one.
std::string CommandText(const StCommand& command) {
  std::string text;
  for (const std::string& argument : command.arguments) {
    text += " " + argument;
  }
  return text;
}

// Returns as soon as the child is started; the caller has to pass the pid to Wait, which reaps it
// and checks its exit.
pid_t Start(const StCommand& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, command.outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!command.errPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, command.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv;
  for (const std::string& argument : command.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    Fail("cannot start" + CommandText(command) + ": " + std::strerror(spawned));
  }
  return child;
}

// Waits for the child; its peak memory, which is its own alone: this process stays small (the
// files are made in a child of their own), since a spawned child's peak starts from its
// parent's.
std::uint64_t Wait(pid_t child, const StCommand& command) {
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait while the child is still running, so EINTR means waiting
  // again.
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      Fail("cannot wait for" + CommandText(command));
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status: an exit code of 1 prints as 256, and death by signal 9 as 9.
    Fail("failed (status " + std::to_string(status) + "):" + CommandText(command));
  }
  // Linux reports ru_maxrss in KiB.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

StRun Run(const StCommand& command) {
  return RunSideBySide({command});
}

// Two programs that take 3 s and 5 s with peaks of 100 and 300 MiB give about 5 s and 300 MiB: the
// times overlap, and the peaks are not added.
StRun RunSideBySide(const std::vector<StCommand>& commands) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  children.reserve(commands.size());
  for (const StCommand& command : commands) {
    children.push_back(Start(command));
  }
  StRun run;
  // Waiting in start order does not distort the time, since the clock is read only after the last
  // child has been reaped.
  for (std::size_t i = 0; i < children.size(); ++i) {
    run.peakBytes = std::max(run.peakBytes, Wait(children[i], commands[i]));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

std::uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    Fail("no file " + path);
  }
  return size;
}

// Compares blocks of 1 MiB. Differing lengths show up as differing read counts, and a file that
// cannot be opened gives false.
bool SameContents(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() ||
        !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
      return false;
    }
  }
  return first.eof() && second.eof();
}

// A folder that already exists is no error, and missing parents are made as well.
void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    Fail("cannot make " + path + ": " + error.message());
  }
}

// A path that does not exist counts as removed.
void RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) {
    Fail("cannot remove " + path + ": " + error.message());
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  // Sorts the function's own copy; the caller's series must keep its round order for Ratios.
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // For 1, 2, 3 and 10 middle is 2, so the result is (2 + 3) / 2 = 2.5.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> Ratios(const std::vector<double>& numerators,
                           const std::vector<double>& denominators) {
  std::vector<double> ratios;
  // Stops at the shorter series, so a round without a partner is left out.
  for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
    ratios.push_back(numerators[i] / denominators[i]);
  }
  return ratios;
}

// This differs from dividing the medians: 2, 8, 3 over 1, 4, 1 gives ratios 2, 2, 3 and so 2,
// while the medians 3 and 1 would give 3.
double MedianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  return Median(Ratios(numerators, denominators));
}

std::string SelfPath() {
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    Fail("cannot find this program's own path");
  }
  return self;
}

}  // namespace qvrbench
