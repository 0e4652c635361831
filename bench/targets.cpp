/*
 * Formats one benchmark target as a line of text: the median, the bound, how many rounds met it
 * and each round's value.
 */
#include "targets.h"

#include <cstdio>

#include "process.h"

namespace qvrbench {

std::string TargetLine(const StTarget& target) {
  std::size_t met = 0;
  std::string values;
  for (const double value : target.rounds) {
    // A value equal to the bound meets it either way: at most 1.25 takes 1.25 but not 1.26.
    met += (target.atMost ? value <= target.bound : value >= target.bound) ? 1 : 0;
    char each[32];
    std::snprintf(each, sizeof each, "%s%.2f", values.empty() ? "" : " ", value);
    values += each;
  }
  char line[512];
  std::snprintf(line, sizeof line, "%-13s %5.2f %s (%s %.2f): met in %zu of %zu round%s (%s)",
                target.workload.c_str(), Median(target.rounds), target.what.c_str(),
                target.atMost ? "<=" : ">=", target.bound, met, target.rounds.size(),
                target.rounds.size() == 1 ? "" : "s", values.c_str());
  return line;
}

}  // namespace qvrbench
