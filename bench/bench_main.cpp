// The conversion benchmark: generates its workloads with the tests' tag builder, then times the
// converter against the floor (qvr_floor) and a plain copy, in alternating runs, and prints the
// median times, the converter's time over the others' and its growth from half to full size
// (each the median of the ratios within a round: every round runs every program on both sizes)
// and the converter's peak memory; then the start-up on the bundled sample and the qvr tool's
// batches against as many floor processes side by side. Last it prints every target with the
// value of each round.
//
//   qvr_bench [--size full|small] [--runs N] [--dir DIR] [--baseline CONVERTER]
//             [--tool QVR] [--baseline-tool QVR] [--workload NAME]...
//
// The qvr tool's `check` and `convert` run once on each file, for their peak memory beside the
// converter's (one file must cost no more than 1.5 x its size + 64 MiB there).
//
// With --baseline a second converter (an older build, say) is timed in the same rounds, and its
// outputs and console lines must equal the converter's; --baseline-tool does the same for the
// batches of an older qvr. Ratios are reported, never enforced: the program fails only when a
// run fails or a baseline differs.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "batch.h"
#include "process.h"
#include "targets.h"
#include "workloads.h"

namespace {

using qvrbench::Fail;
using qvrbench::FileSize;
using qvrbench::Generate;
using qvrbench::GenerateMain;
using qvrbench::kMiB;
using qvrbench::Median;
using qvrbench::Ratios;
using qvrbench::Run;
using qvrbench::SameContents;
using qvrbench::StCommand;
using qvrbench::StRun;
using qvrbench::StSeries;
using qvrbench::StTarget;

struct StWorkload {
  const char* name;
  std::uint32_t fullScale;
  std::uint32_t smallScale;
  // Targets, set for the full size: the converter's time over the floor's, and its peak memory
  // over the input (0: none).
  double timeTarget;
  double memoryTarget;
  // Whether the growth from half to full size is held to the floor's own growth + 0.1.
  bool growthTarget;
};

constexpr StWorkload kWorkloads[] = {
    {"skin-heavy", 1'400'000, 20'000, 1.1, 1.3, true},
    {"tag-heavy", 40'000, 1'000, 1.25, 2.5, false},
    {"minimal-tags", 2'000'000, 20'000, 1.5, 3.0, false},
    {"unknown-tags", 1'000'000, 20'000, 1.25, 0.0, false},
};
constexpr double kGrowthOverFloor = 0.1;
constexpr double kStartupTarget = 1.5;

struct StOptions {
  bool small = false;
  int runs = 5;
  std::string directory;
  std::string converter = QVR_BENCH_CONVERTER;
  std::string floor = QVR_BENCH_FLOOR;
  std::string sample = QVR_BENCH_SAMPLE;
  std::string baseline;
#ifdef QVR_BENCH_TOOL
  std::string tool = QVR_BENCH_TOOL;
#else
  std::string tool;
#endif
  std::string baselineTool;
  std::vector<std::string> workloads;

  bool Wants(const std::string& name) const {
    return workloads.empty() ||
           std::find(workloads.begin(), workloads.end(), name) != workloads.end();
  }
};

// One program's runs on one file.
struct StMeasured {
  std::uint64_t inputBytes = 0;
  std::uint64_t outputBytes = 0;
  std::uint64_t errorBytes = 0;  // what the converter writes to standard error
  StSeries converter;
  StSeries baseline;
  StSeries floor;
  StSeries copy;
  std::uint64_t checkPeakBytes = 0;    // qvr check, run once
  std::uint64_t convertPeakBytes = 0;  // qvr convert, run once
};

// The output the converter writes beside an input "NAME.qvr".
std::string ConverterOutput(const std::string& input) {
  return input.substr(0, input.size() - 4) + "_reformat.qvr";
}

// Times one converter run and moves its output and console lines aside under `tag`.
StRun RunConverter(const std::string& converter, const std::string& input, const std::string& tag) {
  const std::string stem = input.substr(0, input.size() - 4);
  const StRun run = Run(
      StCommand{{converter, input}, stem + "." + tag + ".out.txt", stem + "." + tag + ".err.txt"});
  if (std::rename(ConverterOutput(input).c_str(), (stem + "." + tag + ".qvr").c_str()) != 0) {
    Fail(converter + " wrote no output for " + input);
  }
  return run;
}

// Fails unless the baseline's output and console lines, under `tag`, equal the converter's.
void RequireSameAsConverter(const std::string& stem, const std::string& tag) {
  for (const char* suffix : {".qvr", ".out.txt", ".err.txt"}) {
    if (!SameContents(stem + ".converter" + suffix, stem + "." + tag + suffix)) {
      Fail("the converter and the " + tag + " differ in " + stem + ".*" + suffix);
    }
  }
}

// One round on one file: every program once, one after the other.
void MeasureRound(const StOptions& options, const std::string& input, int round,
                  StMeasured& measured) {
  const std::string stem = input.substr(0, input.size() - 4);
  if (round == 0) {
    measured.inputBytes = FileSize(input);
  }
  for (const char* tag : {"converter", "baseline", "floor", "copy"}) {
    std::remove((stem + "." + tag + ".qvr").c_str());
  }

  measured.converter.Add(RunConverter(options.converter, input, "converter"));
  if (round == 0) {
    measured.outputBytes = FileSize(stem + ".converter.qvr");
    measured.errorBytes = FileSize(stem + ".converter.err.txt");
  }
  if (!options.baseline.empty()) {
    measured.baseline.Add(RunConverter(options.baseline, input, "baseline"));
    if (round == 0) {
      RequireSameAsConverter(stem, "baseline");
    }
  }
  if (round == 0 && !options.tool.empty()) {
    measured.checkPeakBytes = Run(StCommand{{options.tool, "check", input}}).peakBytes;
    const std::string folder = stem + ".tool";
    measured.convertPeakBytes =
        Run(StCommand{{options.tool, "convert", input, "-o", folder}}).peakBytes;
    const std::string written = folder + ConverterOutput(input.substr(input.rfind('/')));
    if (!SameContents(written, stem + ".converter.qvr")) {
      Fail("qvr convert and the converter differ for " + input);
    }
    std::remove(written.c_str());
  }
  // The floor writes what the converter wrote, on both streams, to files as the converter's go.
  measured.floor.Add(
      Run(StCommand{{options.floor, input, stem + ".floor.qvr",
                     std::to_string(measured.outputBytes), std::to_string(measured.errorBytes)},
                    stem + ".floor.out.txt",
                    stem + ".floor.err.txt"}));
  measured.copy.Add(Run(StCommand{{"cp", input, stem + ".copy.qvr"}}));
}

void PrintProgram(const char* name, const StSeries& series, const StMeasured& measured) {
  std::printf("  %-10s %8.3f s  %6.2f x floor  %7.1f x copy  peak RSS %7.1f MiB = %5.2f x input\n",
              name, series.median(), Median(Ratios(series.seconds, measured.floor.seconds)),
              Median(Ratios(series.seconds, measured.copy.seconds)),
              static_cast<double>(series.peakBytes) / kMiB,
              static_cast<double>(series.peakBytes) / static_cast<double>(measured.inputBytes));
}

// What one file may cost the qvr tool: what it costs the converter, within 1.5 x its size and
// 64 MiB.
double ToolMemoryBound(const StMeasured& measured) {
  return 1.5 * static_cast<double>(measured.inputBytes) + 64 * kMiB;
}

bool ToolWithinBound(const StMeasured& measured) {
  const double bound = ToolMemoryBound(measured);
  return static_cast<double>(measured.checkPeakBytes) <= bound &&
         static_cast<double>(measured.convertPeakBytes) <= bound;
}

// The robustness bound on memory for a file: four times input and output, and 64 MiB.
double MemoryBound(const StMeasured& measured) {
  return 4.0 * static_cast<double>(measured.inputBytes + measured.outputBytes) + 64 * kMiB;
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT met";
}

void PrintMeasured(const StOptions& options, const char* workload, const char* size,
                   std::uint32_t scale, const StMeasured& measured) {
  std::printf("%s, %s size (scale %u): input %.1f MiB, output %.1f MiB", workload, size, scale,
              static_cast<double>(measured.inputBytes) / kMiB,
              static_cast<double>(measured.outputBytes) / kMiB);
  if (measured.errorBytes != 0) {
    std::printf(", standard error %.1f MiB", static_cast<double>(measured.errorBytes) / kMiB);
  }
  std::printf("\n");
  PrintProgram("converter", measured.converter, measured);
  if (!options.baseline.empty()) {
    PrintProgram("baseline", measured.baseline, measured);
  }
  std::printf("  %-10s %8.3f s\n  %-10s %8.3f s\n", "floor", measured.floor.median(), "copy",
              measured.copy.median());
  const double bound = MemoryBound(measured);
  std::printf("  peak RSS within 4 x (input + output) + 64 MiB = %.1f MiB: converter %s",
              bound / kMiB, Verdict(static_cast<double>(measured.converter.peakBytes) <= bound));
  if (!options.tool.empty()) {
    const double input = static_cast<double>(measured.inputBytes);
    std::printf(
        "; qvr check %.1f MiB, qvr convert %.1f MiB (%.2f x / %.2f x input; within 1.5 x input "
        "+ 64 MiB = %.1f MiB: %s)",
        static_cast<double>(measured.checkPeakBytes) / kMiB,
        static_cast<double>(measured.convertPeakBytes) / kMiB,
        static_cast<double>(measured.checkPeakBytes) / input,
        static_cast<double>(measured.convertPeakBytes) / input, ToolMemoryBound(measured) / kMiB,
        Verdict(ToolWithinBound(measured)));
  }
  std::printf("\n");
}

StOptions ParseOptions(int argc, char** argv) {
  StOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Fail(option + " needs a value");
      }
      return argv[++i];
    };
    if (option == "--size") {
      const std::string size = value();
      if (size != "full" && size != "small") {
        Fail("--size is full or small");
      }
      options.small = size == "small";
    } else if (option == "--runs") {
      options.runs = std::atoi(value().c_str());
      if (options.runs < 1) {
        Fail("--runs needs a positive count");
      }
    } else if (option == "--dir") {
      options.directory = value();
    } else if (option == "--converter") {
      options.converter = value();
    } else if (option == "--tool") {
      options.tool = value();
    } else if (option == "--baseline") {
      options.baseline = value();
    } else if (option == "--baseline-tool") {
      options.baselineTool = value();
    } else if (option == "--workload") {
      options.workloads.push_back(value());
    } else {
      Fail(
          "usage: qvr_bench [--size full|small] [--runs N] [--dir DIR] [--converter PATH] "
          "[--baseline PATH] [--tool PATH] [--baseline-tool PATH] [--workload "
          "skin-heavy|tag-heavy|minimal-tags|unknown-tags|startup|batch]...");
    }
  }
  if (options.directory.empty()) {
    options.directory = std::string(QVR_BENCH_WORK_DIR) + (options.small ? "/small" : "/full");
  }
  return options;
}

// A file workload at half and at full size, every program on both sizes in each round.
void BenchFile(const StOptions& options, const std::string& directory, const StWorkload& workload,
               std::vector<StTarget>& targets, std::vector<std::string>& notes) {
  const std::uint32_t full = options.small ? workload.smallScale : workload.fullScale;
  StMeasured measured[2];
  const std::uint32_t scales[2] = {full / 2, full};
  const char* sizes[2] = {"half", "full"};
  std::string inputs[2];
  for (int s = 0; s < 2; ++s) {
    inputs[s] = directory + "/" + workload.name + "-" + sizes[s] + ".qvr";
    Generate(workload.name, scales[s], inputs[s]);
  }
  for (int round = 0; round < options.runs; ++round) {
    for (int s = 0; s < 2; ++s) {
      MeasureRound(options, inputs[s], round, measured[s]);
    }
  }
  for (int s = 0; s < 2; ++s) {
    PrintMeasured(options, workload.name, sizes[s], scales[s], measured[s]);
  }
  auto growthOf = [&](StSeries StMeasured::*series) {
    return Ratios((measured[1].*series).seconds, (measured[0].*series).seconds);
  };
  const std::vector<double> growth = growthOf(&StMeasured::converter);
  const std::vector<double> floorGrowth = growthOf(&StMeasured::floor);
  std::printf("  growth half -> full: converter %.2f x, floor %.2f x", Median(growth),
              Median(floorGrowth));
  if (!options.baseline.empty()) {
    std::printf(", baseline %.2f x", Median(growthOf(&StMeasured::baseline)));
  }
  std::printf("\n\n");
  std::fflush(stdout);

  const StMeasured& at = measured[1];
  targets.push_back(StTarget{workload.name, "x floor",
                             Ratios(at.converter.seconds, at.floor.seconds), workload.timeTarget,
                             true});
  if (workload.memoryTarget > 0) {
    std::vector<double> memory;
    for (const double peak : at.converter.peaks) {
      memory.push_back(peak / static_cast<double>(at.inputBytes));
    }
    targets.push_back(StTarget{workload.name, "RSS x input", memory, workload.memoryTarget, true});
  }
  if (workload.growthTarget) {
    std::vector<double> over;
    for (std::size_t r = 0; r < growth.size(); ++r) {
      over.push_back(growth[r] - floorGrowth[r]);
    }
    targets.push_back(
        StTarget{workload.name, "growth over the floor's", over, kGrowthOverFloor, true});
  }
  char line[300];
  std::snprintf(line, sizeof line,
                "%-13s growth %.2f x (floor %.2f x), peak RSS %.1f MiB = %.2f x input",
                workload.name, Median(growth), Median(floorGrowth),
                static_cast<double>(at.converter.peakBytes) / kMiB,
                static_cast<double>(at.converter.peakBytes) / static_cast<double>(at.inputBytes));
  notes.emplace_back(line);
}

// The time of a process that does little else than start: the bundled sample, converted, against
// the floor on it, many times in each round.
void BenchStartup(const StOptions& options, const std::string& directory,
                  std::vector<StTarget>& targets) {
  const int perRound = options.small ? 3 : 21;
  const std::string input = directory + "/startup.qvr";
  const std::string stem = input.substr(0, input.size() - 4);
  if (std::system(("cp '" + options.sample + "' '" + input + "'").c_str()) != 0) {
    Fail("cannot copy " + options.sample);
  }
  StSeries converter;
  StSeries baseline;
  StSeries floor;
  std::uint64_t outputBytes = 0;
  std::uint64_t errorBytes = 0;
  for (int round = 0; round < options.runs; ++round) {
    std::vector<double> times[3];
    for (int i = 0; i < perRound; ++i) {
      times[0].push_back(RunConverter(options.converter, input, "converter").seconds);
      if (round == 0 && i == 0) {
        outputBytes = FileSize(stem + ".converter.qvr");
        errorBytes = FileSize(stem + ".converter.err.txt");
      }
      if (!options.baseline.empty()) {
        times[1].push_back(RunConverter(options.baseline, input, "baseline").seconds);
        if (round == 0 && i == 0) {
          RequireSameAsConverter(stem, "baseline");
        }
      }
      times[2].push_back(Run(StCommand{{options.floor, input, stem + ".floor.qvr",
                                        std::to_string(outputBytes), std::to_string(errorBytes)},
                                       stem + ".floor.out.txt",
                                       stem + ".floor.err.txt"})
                             .seconds);
    }
    converter.seconds.push_back(Median(times[0]));
    baseline.seconds.push_back(Median(times[1]));
    floor.seconds.push_back(Median(times[2]));
  }
  std::printf("startup, the bundled sample (%.1f KiB), %d runs of each program a round:\n",
              static_cast<double>(FileSize(input)) / 1024, perRound);
  const std::vector<double> ratios = Ratios(converter.seconds, floor.seconds);
  std::printf("  %-10s %8.2f ms  %6.2f x floor\n", "converter", 1000 * converter.median(),
              Median(ratios));
  if (!options.baseline.empty()) {
    std::printf("  %-10s %8.2f ms  %6.2f x floor\n", "baseline", 1000 * baseline.median(),
                Median(Ratios(baseline.seconds, floor.seconds)));
  }
  std::printf("  %-10s %8.2f ms\n  (one size: no growth)\n\n", "floor", 1000 * floor.median());
  std::fflush(stdout);
  targets.push_back(StTarget{"startup", "x floor", ratios, kStartupTarget, true});
}

// Many small files at a low and at a high -j: the high one must cost about what the low one
// does, not a fixed amount per job.
std::string ManySmallFiles(const StOptions& options, const std::string& directory) {
  constexpr int kFiles = 2000;
  const std::string folder = directory + "/many-small";
  qvrbench::MakeFolder(folder);
  const std::string first = folder + "/f0.qvr";
  Generate("minimal-tags", 80, first);
  for (int i = 1; i < kFiles; ++i) {
    const std::string copy = folder + "/f" + std::to_string(i) + ".qvr";
    if (::access(copy.c_str(), F_OK) != 0 && ::link(first.c_str(), copy.c_str()) != 0) {
      Fail("cannot make " + copy);
    }
  }
  const StRun low = Run(StCommand{{options.tool, "convert", "-n", "-j", "1", folder}});
  const StRun high = Run(StCommand{{options.tool, "convert", "-n", "-j", "1024", folder}});
  char line[300];
  std::snprintf(line, sizeof line,
                "%-13s qvr convert -n over %d files of %.1f KiB: -j 1 %.1f MiB %.2f s, -j 1024 "
                "%.1f MiB %.2f s (%.2f x)",
                "many-small", kFiles, static_cast<double>(FileSize(first)) / 1024,
                static_cast<double>(low.peakBytes) / kMiB, low.seconds,
                static_cast<double>(high.peakBytes) / kMiB, high.seconds,
                static_cast<double>(high.peakBytes) / static_cast<double>(low.peakBytes));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) {
    return GenerateMain(argc, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--generate-batch") == 0) {
    return qvrbench::GenerateBatchMain(argc, argv);
  }
  const StOptions options = ParseOptions(argc, argv);
  qvrbench::MakeFolder(options.directory);
  char* absolute = ::realpath(options.directory.c_str(), nullptr);
  if (absolute == nullptr) {
    Fail("no directory " + options.directory);
  }
  const std::string directory = absolute;
  std::free(absolute);

  std::printf(
      "qvr_bench: %s size, %d round%s, each running every program on both sizes in turn: "
      "median times, and the medians of the ratios within each round\n",
      options.small ? "small" : "full", options.runs, options.runs == 1 ? "" : "s");
  std::printf("converter: %s\n", options.converter.c_str());
  if (!options.baseline.empty()) {
    std::printf("baseline:  %s\n", options.baseline.c_str());
  }
  if (!options.tool.empty()) {
    std::printf("tool:      %s\n", options.tool.c_str());
  }
  if (!options.baselineTool.empty()) {
    std::printf("baseline tool: %s\n", options.baselineTool.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);

  std::vector<StTarget> targets;
  std::vector<std::string> notes;
  for (const StWorkload& workload : kWorkloads) {
    if (options.Wants(workload.name)) {
      BenchFile(options, directory, workload, targets, notes);
    }
  }
  if (options.Wants("startup")) {
    BenchStartup(options, directory, targets);
  }
  if (!options.tool.empty() && options.Wants("batch")) {
    qvrbench::BenchBatch(
        qvrbench::StBatchSettings{directory, options.small, options.runs, options.tool,
                                  options.baselineTool, options.floor},
        targets);
    notes.push_back(ManySmallFiles(options, directory));
  }

  // The targets are set for the full size; at the small size fixed costs outweigh the file.
  std::printf(
      "targets (set for --size full; informational): the median of the rounds, then each "
      "round's value\n");
  for (const StTarget& target : targets) {
    std::printf("  %s\n", qvrbench::TargetLine(target).c_str());
  }
  std::printf("also:\n");
  for (const std::string& line : notes) {
    std::printf("  %s\n", line.c_str());
  }
  return 0;
}
