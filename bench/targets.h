#pragma once

#include <string>
#include <vector>

// The benchmark's targets: a value measured in every round, held to a bound. Each is printed
// with the median and the value of every round, so that a target missed on a noisy round shows
// as that, beside the others.
namespace qvrbench {

struct StTarget {
  std::string workload;
  std::string what;  // "x floor", "RSS x input", ...
  std::vector<double> rounds;
  double bound = 0;
  bool atMost = true;  // the value must be at most the bound, or else at least
};

// "  tag-heavy     1.12 x floor (<= 1.25): met in 4 of 5 rounds (1.05 1.10 1.12 1.15 1.31)"
std::string TargetLine(const StTarget& target);

}  // namespace qvrbench
