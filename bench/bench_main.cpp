// The conversion benchmark: generates its workloads with the tests' tag builder, then times the
// converter against the floor (qvr_floor) and a plain copy, in alternating runs, and prints the
// median times, the converter's time over the others' and its growth from half to full size
// (each the median of the ratios within a round: every round runs every program on both sizes)
// and the converter's peak memory.
//
//   qvr_bench [--size full|small] [--runs N] [--dir DIR] [--baseline CONVERTER]
//             [--tool QVR] [--workload NAME]...
//
// The qvr tool's `check` and `convert` run once on each file, for their peak memory beside the
// converter's (one file must cost no more than 1.5 x its size + 64 MiB there).
//
// With --baseline a second converter (an older build, say) is timed in the same rounds, and its
// outputs and console lines must equal the converter's. Ratios are reported, never enforced:
// the program fails only when a run fails.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_runs.h"
#include "workloads.h"

namespace {

using qvrbench::Fail;
using qvrbench::FileSize;
using qvrbench::Generate;
using qvrbench::GenerateMain;
using qvrbench::kMiB;
using qvrbench::Median;
using qvrbench::MedianRatio;
using qvrbench::Run;
using qvrbench::SameContents;
using qvrbench::StRun;

struct StWorkload {
  const char* name;
  std::uint32_t fullScale;
  std::uint32_t smallScale;
  // Informational targets: converter time over floor time, and peak memory over the input
  // (0 where the bound is 4 x (input + output) + 64 MiB instead).
  double timeTarget;
  double memoryTarget;
};

constexpr StWorkload kWorkloads[] = {
    {"skin-heavy", 1'400'000, 20'000, 1.6, 2.5},
    {"tag-heavy", 40'000, 1'000, 2.0, 4.0},
    {"minimal-tags", 2'000'000, 20'000, 0.0, 0.0},
};
constexpr double kGrowthTarget = 2.15;

struct StOptions {
  bool small = false;
  int runs = 5;
  std::string directory;
  std::string converter = QVR_BENCH_CONVERTER;
  std::string floor = QVR_BENCH_FLOOR;
  std::string baseline;
#ifdef QVR_BENCH_TOOL
  std::string tool = QVR_BENCH_TOOL;
#else
  std::string tool;
#endif
  std::vector<std::string> workloads;
};

// One program's runs on one file.
struct StSeries {
  std::vector<double> seconds;
  std::uint64_t peakBytes = 0;
  double median() const { return Median(seconds); }
  void Add(const StRun& run) {
    seconds.push_back(run.seconds);
    peakBytes = std::max(peakBytes, run.peakBytes);
  }
};

struct StMeasured {
  std::uint64_t inputBytes = 0;
  std::uint64_t outputBytes = 0;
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
  const StRun run =
      Run({converter, input}, stem + "." + tag + ".out.txt", stem + "." + tag + ".err.txt");
  if (std::rename(ConverterOutput(input).c_str(), (stem + "." + tag + ".qvr").c_str()) != 0) {
    Fail(converter + " wrote no output for " + input);
  }
  return run;
}

// One round on one file: every program once, one after the other.
void MeasureRound(const StOptions& options, const std::string& input, int round,
                  StMeasured& measured) {
  const std::string stem = input.substr(0, input.size() - 4);
  if (round == 0) {
    measured.inputBytes = FileSize(input);
  }
  for (const char* tag : {"converter", "baseline"}) {
    std::remove((stem + "." + tag + ".qvr").c_str());
  }
  std::remove((stem + ".floor.qvr").c_str());
  std::remove((stem + ".copy.qvr").c_str());

  measured.converter.Add(RunConverter(options.converter, input, "converter"));
  if (round == 0) {
    measured.outputBytes = FileSize(stem + ".converter.qvr");
  }
  if (!options.baseline.empty()) {
    measured.baseline.Add(RunConverter(options.baseline, input, "baseline"));
    if (round == 0) {
      for (const char* suffix : {".qvr", ".out.txt", ".err.txt"}) {
        if (!SameContents(stem + ".converter" + suffix, stem + ".baseline" + suffix)) {
          Fail("the converter and the baseline differ in " + stem + ".*" + suffix);
        }
      }
    }
  }
  if (round == 0 && !options.tool.empty()) {
    measured.checkPeakBytes = Run({options.tool, "check", input}).peakBytes;
    const std::string folder = stem + ".tool";
    measured.convertPeakBytes = Run({options.tool, "convert", input, "-o", folder}).peakBytes;
    const std::string written = folder + ConverterOutput(input.substr(input.rfind('/')));
    if (!SameContents(written, stem + ".converter.qvr")) {
      Fail("qvr convert and the converter differ for " + input);
    }
    std::remove(written.c_str());
  }
  measured.floor.Add(
      Run({options.floor, input, stem + ".floor.qvr", std::to_string(measured.outputBytes)}));
  measured.copy.Add(Run({"cp", input, stem + ".copy.qvr"}));
}

// Both sizes in every round, so that the growth, too, compares runs made close together.
void Measure(const StOptions& options, const std::string (&inputs)[2], StMeasured (&measured)[2]) {
  for (int round = 0; round < options.runs; ++round) {
    for (int s = 0; s < 2; ++s) {
      MeasureRound(options, inputs[s], round, measured[s]);
    }
  }
}

void PrintProgram(const char* name, const StSeries& series, const StMeasured& measured) {
  std::printf("  %-10s %8.3f s  %6.2f x floor  %7.1f x copy  peak RSS %7.1f MiB = %5.2f x input\n",
              name, series.median(), MedianRatio(series.seconds, measured.floor.seconds),
              MedianRatio(series.seconds, measured.copy.seconds),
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

std::string Verdict(bool met);

void PrintMeasured(const StOptions& options, const char* workload, const char* size,
                   std::uint32_t scale, const StMeasured& measured) {
  std::printf("%s, %s size (scale %u): input %.1f MiB, output %.1f MiB\n", workload, size, scale,
              static_cast<double>(measured.inputBytes) / kMiB,
              static_cast<double>(measured.outputBytes) / kMiB);
  PrintProgram("converter", measured.converter, measured);
  if (!options.baseline.empty()) {
    PrintProgram("baseline", measured.baseline, measured);
  }
  std::printf("  %-10s %8.3f s\n  %-10s %8.3f s\n", "floor", measured.floor.median(), "copy",
              measured.copy.median());
  if (!options.tool.empty()) {
    const double input = static_cast<double>(measured.inputBytes);
    const double bound = ToolMemoryBound(measured);
    std::printf(
        "  peak RSS per file: converter %.1f MiB, qvr check %.1f MiB, qvr convert %.1f MiB "
        "(%.2f x / %.2f x input; bound 1.5 x input + 64 MiB = %.1f MiB: %s)\n",
        static_cast<double>(measured.converter.peakBytes) / kMiB,
        static_cast<double>(measured.checkPeakBytes) / kMiB,
        static_cast<double>(measured.convertPeakBytes) / kMiB,
        static_cast<double>(measured.checkPeakBytes) / input,
        static_cast<double>(measured.convertPeakBytes) / input, bound / kMiB,
        Verdict(ToolWithinBound(measured)).c_str());
  }
}

// The robustness bound on memory for a file: four times input and output, and 64 MiB.
double MemoryBound(const StMeasured& measured) {
  return 4.0 * static_cast<double>(measured.inputBytes + measured.outputBytes) + 64 * kMiB;
}

std::string Verdict(bool met) {
  return met ? "met" : "NOT met";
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
    } else if (option == "--workload") {
      options.workloads.push_back(value());
    } else {
      Fail(
          "usage: qvr_bench [--size full|small] [--runs N] [--dir DIR] [--converter PATH] "
          "[--baseline PATH] [--tool PATH] [--workload skin-heavy|tag-heavy|minimal-tags]...");
    }
  }
  if (options.directory.empty()) {
    options.directory = std::string(QVR_BENCH_WORK_DIR) + (options.small ? "/small" : "/full");
  }
  return options;
}

// Many small files at a low and at a high -j: the high one must cost about what the low one
// does, not a fixed amount per job.
std::string ManySmallFiles(const StOptions& options, const std::string& directory) {
  constexpr int kFiles = 2000;
  const std::string folder = directory + "/many-small";
  if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0) {
    Fail("cannot make " + folder);
  }
  const std::string first = folder + "/f0.qvr";
  Generate("minimal-tags", 80, first);
  for (int i = 1; i < kFiles; ++i) {
    const std::string copy = folder + "/f" + std::to_string(i) + ".qvr";
    if (::access(copy.c_str(), F_OK) != 0 && ::link(first.c_str(), copy.c_str()) != 0) {
      Fail("cannot make " + copy);
    }
  }
  const StRun low = Run({options.tool, "convert", "-n", "-j", "1", folder});
  const StRun high = Run({options.tool, "convert", "-n", "-j", "1024", folder});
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
  const StOptions options = ParseOptions(argc, argv);
  std::string mkdir = "mkdir -p '" + options.directory + "'";
  if (std::system(mkdir.c_str()) != 0) {
    Fail("cannot make " + options.directory);
  }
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
  std::printf("\n");
  std::fflush(stdout);

  std::vector<std::string> summary;
  for (const StWorkload& workload : kWorkloads) {
    if (!options.workloads.empty() && std::find(options.workloads.begin(), options.workloads.end(),
                                                workload.name) == options.workloads.end()) {
      continue;
    }
    const std::uint32_t full = options.small ? workload.smallScale : workload.fullScale;
    StMeasured measured[2];
    const std::uint32_t scales[2] = {full / 2, full};
    const char* sizes[2] = {"half", "full"};
    std::string inputs[2];
    for (int s = 0; s < 2; ++s) {
      inputs[s] = directory + "/" + workload.name + "-" + sizes[s] + ".qvr";
      Generate(workload.name, scales[s], inputs[s]);
    }
    Measure(options, inputs, measured);
    for (int s = 0; s < 2; ++s) {
      PrintMeasured(options, workload.name, sizes[s], scales[s], measured[s]);
    }
    auto growthOf = [&](StSeries StMeasured::*series) {
      return MedianRatio((measured[1].*series).seconds, (measured[0].*series).seconds);
    };
    const double growth = growthOf(&StMeasured::converter);
    std::printf("  growth half -> full: converter %.2f x, floor %.2f x", growth,
                growthOf(&StMeasured::floor));
    if (!options.baseline.empty()) {
      std::printf(", baseline %.2f x", growthOf(&StMeasured::baseline));
    }
    std::printf("\n\n");
    std::fflush(stdout);

    const StMeasured& at = measured[1];
    const double time = MedianRatio(at.converter.seconds, at.floor.seconds);
    const auto peak = static_cast<double>(at.converter.peakBytes);
    char line[400];
    if (workload.memoryTarget > 0) {
      const double memory = peak / static_cast<double>(at.inputBytes);
      std::snprintf(line, sizeof line,
                    "%-13s %.2f x floor (<= %.2f: %s), RSS %.2f x input (<= %.1f: %s), growth "
                    "%.2f x (<= %.2f: %s)",
                    workload.name, time, workload.timeTarget,
                    Verdict(time <= workload.timeTarget).c_str(), memory, workload.memoryTarget,
                    Verdict(memory <= workload.memoryTarget).c_str(), growth, kGrowthTarget,
                    Verdict(growth <= kGrowthTarget).c_str());
    } else {
      const double bound = MemoryBound(at);
      std::snprintf(line, sizeof line,
                    "%-13s %.2f x floor, RSS %.1f MiB = %.2f x (4 x (input + output) + 64 MiB = "
                    "%.1f MiB): %s",
                    workload.name, time, peak / kMiB, peak / bound, bound / kMiB,
                    Verdict(peak <= bound).c_str());
    }
    summary.emplace_back(line);
    if (!options.tool.empty()) {
      const double bound = ToolMemoryBound(at);
      std::snprintf(line, sizeof line,
                    "%-13s qvr check %.1f MiB, qvr convert %.1f MiB, converter %.1f MiB "
                    "(<= 1.5 x input + 64 MiB = %.1f MiB: qvr %s, converter %s)",
                    "", static_cast<double>(at.checkPeakBytes) / kMiB,
                    static_cast<double>(at.convertPeakBytes) / kMiB, peak / kMiB, bound / kMiB,
                    Verdict(ToolWithinBound(at)).c_str(), Verdict(peak <= bound).c_str());
      summary.emplace_back(line);
    }
  }

  if (!options.tool.empty()) {
    summary.push_back(ManySmallFiles(options, directory));
  }

  // The targets are set for the full size; at the small size fixed costs outweigh the file.
  std::printf(
      "targets (converter at the larger of the two sizes; set for --size full, "
      "informational):\n");
  for (const std::string& line : summary) {
    std::printf("  %s\n", line.c_str());
  }
  return 0;
}
