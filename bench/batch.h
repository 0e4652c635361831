#pragma once

#include <string>
#include <vector>

#include "targets.h"

// The batch workload: `qvr convert -j N` and `qvr check -j N` over a folder of files of mixed
// sizes, against N floor processes run side by side on the same files (each given a share of
// them, balanced by size), at -j 1 and at -j N, on the folder and on half of it; and in the same
// rounds `qvr diff -j N` of the folder and its converted copy against `qvr check -j N` of both.
namespace qvrbench {

struct StBatchSettings {
  std::string directory;  // the benchmark's work folder
  bool small = false;
  int runs = 5;
  std::string tool;
  std::string baselineTool;  // an older qvr timed in the same rounds, or empty
  std::string floor;
};

// Prints the measurements and adds the targets (set for the full size).
void BenchBatch(const StBatchSettings& settings, std::vector<StTarget>& targets);

// The child that writes the batch folder: qvr_bench --generate-batch FOLDER COUNT SMALLEST LARGEST
int GenerateBatchMain(int argc, char** argv);

}  // namespace qvrbench
