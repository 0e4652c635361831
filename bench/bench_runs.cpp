/*
 * Times a program run as a child process and supplies the file and number helpers a benchmark
 * builds on. Run spawns one program, waits for it and returns its wall-clock time and peak memory.
 * Generate goes through Run too, starting this same executable with --generate, so the main
 * function has to hand those arguments to GenerateMain. The spawning and file-size helpers report
 * failure through Fail, which ends the process with status 1, so they return only after success.
 */
#include "bench_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "workloads.h"

extern char** environ;

namespace qvrbench {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

StRun Run(const std::vector<std::string>& arguments, const std::string& outPath,
          const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // With no action for descriptor 2 the child inherits this program's standard error, which keeps
  // the messages of a --generate child visible.
  if (!errPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  // The clock starts once the arguments and file actions are built, so the time covers spawning,
  // running and reaping the child.
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno, so strerror takes that result.
  if (spawned != 0) {
    Fail("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      Fail("cannot wait for " + arguments[0]);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& argument : arguments) {
      command += " " + argument;
    }
    Fail("failed (status " + std::to_string(status) + "):" + command);
  }
  // The peak of the child alone: this process stays small (the files are made in a child of
  // their own), since a spawned child's peak starts from its parent's.
  return StRun{std::chrono::duration<double>(end - start).count(),
               static_cast<std::uint64_t>(usage.ru_maxrss) * 1024};
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    Fail("no file " + path);
  }
  return static_cast<std::uint64_t>(status.st_size);
}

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
  // A short read sets eof on both streams when the files match. A file that cannot be opened skips
  // the loop without eof, so the answer is false.
  return first.eof() && second.eof();
}

// Needs at least one value. The parameter is a copy, so sorting leaves the caller's round order
// alone.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double MedianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
    ratios.push_back(numerators[i] / denominators[i]);
  }
  return Median(ratios);
}

void Generate(const std::string& workload, std::uint32_t scale, const std::string& path) {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
    Fail("cannot find this program's own path");
  }
  // These five entries are the argc of 5 that GenerateMain checks, with the workload, scale and
  // path at argv[2] to argv[4].
  Run({self, "--generate", workload, std::to_string(scale), path}, "/dev/null", "");
}

int GenerateMain(int argc, char** argv) {
  if (argc != 5) {
    Fail("usage: --generate WORKLOAD SCALE PATH");
  }
  qvrtest::Bytes file;
  if (!qvrbench::BuildWorkload(
          argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), file)) {
    Fail(std::string("unknown workload ") + argv[2]);
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes the buffered bytes, so the check below also catches a write that fails only at
  // the end.
  out.close();
  if (!out) {
    Fail(std::string("cannot write ") + argv[4]);
  }
  return 0;
}

}  // namespace qvrbench
