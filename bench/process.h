#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Running the programs a benchmark times, and the statistics of their times.
namespace qvrbench {

inline constexpr double kMiB = 1024.0 * 1024.0;

[[noreturn]] void Fail(const std::string& what);

struct StRun {
  double seconds = 0;
  std::uint64_t peakBytes = 0;  // the largest of the processes run
};

double Median(std::vector<double> values);

// The runs of one program, round by round.
struct StSeries {
  std::vector<double> seconds;
  std::vector<double> peaks;  // bytes
  std::uint64_t peakBytes = 0;
  double median() const { return Median(seconds); }
  void Add(const StRun& run) {
    seconds.push_back(run.seconds);
    peaks.push_back(static_cast<double>(run.peakBytes));
    peakBytes = run.peakBytes > peakBytes ? run.peakBytes : peakBytes;
  }
};

// A program's command line and where its streams go (an empty error path keeps this
// program's); standard input is /dev/null.
struct StCommand {
  std::vector<std::string> arguments;
  std::string outPath = "/dev/null";
  std::string errPath = "/dev/null";
};

// Runs the program and fails unless it exits 0.
StRun Run(const StCommand& command);
// Starts every program at once and waits for all of them: the time from the first start to the
// last end. Fails unless every one exits 0.
StRun RunSideBySide(const std::vector<StCommand>& commands);

std::uint64_t FileSize(const std::string& path);
bool SameContents(const std::string& a, const std::string& b);
void MakeFolder(const std::string& path);
void RemoveTree(const std::string& path);

// Round by round: numerators[i] / denominators[i].
std::vector<double> Ratios(const std::vector<double>& numerators,
                           const std::vector<double>& denominators);
// The median of those ratios: a spell in which the machine is slow slows both runs of a round
// alike, and drops out of their ratio.
double MedianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators);

// This program's own path, to run it again as a child.
std::string SelfPath();

}  // namespace qvrbench
