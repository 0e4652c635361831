#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the benchmark programs share: running a program and measuring it, the medians of runs
// and of ratios within rounds, and the workloads made in a child process.
namespace qvrbench {

inline constexpr double kMiB = 1024.0 * 1024.0;

[[noreturn]] void Fail(const std::string& what);

struct StRun {
  double seconds = 0;
  std::uint64_t peakBytes = 0;
};

// Runs a program with its streams on /dev/null or the given files (an empty error path keeps
// this program's); fails unless it exits 0.
StRun Run(const std::vector<std::string>& arguments, const std::string& outPath = "/dev/null",
          const std::string& errPath = "/dev/null");

std::uint64_t FileSize(const std::string& path);
bool SameContents(const std::string& a, const std::string& b);

double Median(std::vector<double> values);
// The median of the ratios of two series' runs, round by round: a spell in which the machine is
// slow slows both runs of a round alike, and drops out of their ratio.
double MedianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators);

// Makes a workload's file in a child process (this program run with --generate), so that this
// process stays small; GenerateMain is that child's work.
void Generate(const std::string& workload, std::uint32_t scale, const std::string& path);
int GenerateMain(int argc, char** argv);

}  // namespace qvrbench
