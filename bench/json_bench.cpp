// The JSON form's benchmark: on each workload, at half and at full size, every round runs the
// converter, `qvr dump FILE -o FILE.json` and `qvr build FILE.json -o FILE.qvr`, one after the
// other, and prints the median times, dump's and build's time over the conversion's of the same
// file (the median of the ratios within each round), their growth from half to full size and
// their peak memory against its bounds: 2 x the input + 64 MiB for dump, 2 x the JSON + 64 MiB
// for build. What build writes must be the converter's output, byte for byte.
//
//   qvr_json_bench [--size full|small] [--runs N] [--dir DIR] [--workload NAME]...
//
// Ratios are reported, never enforced: the program fails only when a run fails.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "workloads.h"

namespace {

using qvrbench::Fail;
using qvrbench::FileSize;
using qvrbench::kMiB;
using qvrbench::Median;
using qvrbench::MedianRatio;
using qvrbench::Run;
using qvrbench::StCommand;
using qvrbench::StRun;
using qvrbench::StSeries;

// The targets are set for the skin-heavy file; the tag-heavy one shows what each tag costs.
struct StWorkload {
  const char* name;
  // Scale of the larger file under --size full; the smaller file gets half of it.
  std::uint32_t fullScale;
  // Takes the place of fullScale under --size small, and is halved in the same way.
  std::uint32_t smallScale;
  // Selects the summary line that carries verdicts; without it the figures are printed as
  // informational.
  bool targets;
};

// With --size full the skin-heavy files are made at scales 700,000 and 1,400,000, with --size
// small at 10,000 and 20,000.
constexpr StWorkload kWorkloads[] = {
    {"skin-heavy", 1'400'000, 20'000, true},
    {"tag-heavy", 40'000, 1'000, false},
};
constexpr double kTimeTarget = 8.0;     // x the conversion of the same file
// The scale doubles between the two files, so time that grows in step with it gives about 2.0; the
// rest is allowance.
constexpr double kGrowthTarget = 2.15;  // from half to full size

// An empty workload list stands for the whole table, and an empty directory is replaced at the end
// of ParseOptions.
struct StOptions {
  bool small = false;
  int runs = 5;
  std::string directory;
  std::vector<std::string> workloads;
};

// One workload at one size. Entry i of each series comes from round i, which is what lets
// MedianRatio pair a dump or build with the conversion of the same round. The two byte counts are
// taken in round 0 only.
struct StMeasured {
  std::uint64_t inputBytes = 0;
  std::uint64_t jsonBytes = 0;
  StSeries conversion;
  StSeries dump;
  StSeries build;
};

// Runs the three programs once on one input and appends a result to each series. The input name
// must end in a four-character extension such as .qvr: skin-heavy-half.qvr gives
// skin-heavy-half_reformat.qvr, skin-heavy-half.json and skin-heavy-half.built.qvr beside it.
void MeasureRound(const std::string& input, int round, StMeasured& measured) {
  const std::string stem = input.substr(0, input.size() - 4);
  const std::string converted = stem + "_reformat.qvr";
  const std::string json = stem + ".json";
  const std::string built = stem + ".built.qvr";
  if (round == 0) {
    measured.inputBytes = FileSize(input);
  }
  // The converter is given only the input, so its result is looked for under this name. Removing
  // the old file first keeps the output of an earlier run from standing in for this one in the
  // comparison below.
  std::remove(converted.c_str());
  measured.conversion.Add(Run(StCommand{{QVR_BENCH_CONVERTER, input}}));
  // Dump has to come before build, which reads the JSON written here.
  measured.dump.Add(Run(StCommand{{QVR_BENCH_TOOL, "dump", input, "-o", json}}));
  measured.build.Add(Run(StCommand{{QVR_BENCH_TOOL, "build", json, "-o", built}}));
  // The size and the comparison are taken once, after the timed runs, so they add nothing to the
  // measured times. Later rounds repeat the runs without comparing their output.
  if (round == 0) {
    measured.jsonBytes = FileSize(json);
    if (!qvrbench::SameContents(built, converted)) {
      Fail("qvr build of the dump of " + input + " is not the converter's output");
    }
  }
}

std::string Verdict(bool met) {
  return met ? "met" : "NOT met";
}

// Prints one size's figures. Times are medians over the rounds, while each peak is the largest
// seen in any round. Dump's peak is set against the input and build's against the JSON, since
// those are the files they read.
void PrintSize(const char* workload, const char* size, std::uint32_t scale,
               const StMeasured& measured) {
  const double input = static_cast<double>(measured.inputBytes);
  const double json = static_cast<double>(measured.jsonBytes);
  std::printf("%s, %s size (scale %u): input %.1f MiB, JSON %.1f MiB (%.2f x)\n", workload, size,
              scale, input / kMiB, json / kMiB, json / input);
  std::printf("  %-10s %8.3f s  peak RSS %7.1f MiB\n", "conversion",
              Median(measured.conversion.seconds),
              static_cast<double>(measured.conversion.peakBytes) / kMiB);
  std::printf("  %-10s %8.3f s  %5.2f x conversion  peak RSS %7.1f MiB = %.2f x input\n", "dump",
              Median(measured.dump.seconds),
              MedianRatio(measured.dump.seconds, measured.conversion.seconds),
              static_cast<double>(measured.dump.peakBytes) / kMiB,
              static_cast<double>(measured.dump.peakBytes) / input);
  std::printf("  %-10s %8.3f s  %5.2f x conversion  peak RSS %7.1f MiB = %.2f x JSON\n", "build",
              Median(measured.build.seconds),
              MedianRatio(measured.build.seconds, measured.conversion.seconds),
              static_cast<double>(measured.build.peakBytes) / kMiB,
              static_cast<double>(measured.build.peakBytes) / json);
}

StOptions ParseOptions(int argc, char** argv) {
  StOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option of its own.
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
      // atoi gives 0 for text that is not a number, so such a value is turned down here together
      // with 0 and negative counts.
      if (options.runs < 1) {
        Fail("--runs needs a positive count");
      }
    } else if (option == "--dir") {
      options.directory = value();
    } else if (option == "--workload") {
      // Naming a workload twice still runs it once, because main walks its table and only looks
      // names up in this list.
      options.workloads.push_back(value());
    } else {
      Fail(
          "usage: qvr_json_bench [--size full|small] [--runs N] [--dir DIR] "
          "[--workload skin-heavy|tag-heavy]...");
    }
  }
  // Chosen after the loop because --size may come anywhere on the command line. The two sizes get
  // separate folders, since their files have the same names.
  if (options.directory.empty()) {
    options.directory =
        std::string(QVR_BENCH_WORK_DIR) + (options.small ? "/json-small" : "/json-full");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // This has to come before ParseOptions, which would end the program with the usage text on
  // meeting --generate.
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) {
    return qvrbench::GenerateMain(argc, argv);
  }
  const StOptions options = ParseOptions(argc, argv);
  if (std::system(("mkdir -p '" + options.directory + "'").c_str()) != 0) {
    Fail("cannot make " + options.directory);
  }
  std::printf(
      "qvr_json_bench: %s size, %d round%s, each running the converter, qvr dump -o and qvr build "
      "-o on both sizes in turn: median times, and the medians of the ratios within each "
      "round\n\n",
      options.small ? "small" : "full", options.runs, options.runs == 1 ? "" : "s");
  // Shows the heading before the long runs start, even when standard output is a pipe or a file.
  std::fflush(stdout);

  std::vector<std::string> summary;
  for (const StWorkload& workload : kWorkloads) {
    if (!options.workloads.empty() && std::find(options.workloads.begin(), options.workloads.end(),
                                                workload.name) == options.workloads.end()) {
      continue;
    }
    // The labels half and full are relative to the chosen size: under --size small, tag-heavy runs
    // at 500 as half and 1,000 as full.
    const std::uint32_t full = options.small ? workload.smallScale : workload.fullScale;
    const std::uint32_t scales[2] = {full / 2, full};
    const char* sizes[2] = {"half", "full"};
    std::string inputs[2];
    StMeasured measured[2];
    for (int s = 0; s < 2; ++s) {
      inputs[s] = options.directory + "/" + workload.name + "-" + sizes[s] + ".qvr";
      // Both inputs are made before the first round, so generating them is in no measured time.
      qvrbench::Generate(workload.name, scales[s], inputs[s]);
    }
    // Rounds are the outer loop so that the half and full runs of a round lie close together in
    // time. The growth ratios below pair them by round, and a slow spell then tends to touch both.
    for (int round = 0; round < options.runs; ++round) {
      for (int s = 0; s < 2; ++s) {
        MeasureRound(inputs[s], round, measured[s]);
      }
    }
    for (int s = 0; s < 2; ++s) {
      PrintSize(workload.name, sizes[s], scales[s], measured[s]);
    }
    // If dump takes 1.0 s at half size and 2.1 s at full size in the median round, the growth is
    // 2.10 and meets the 2.15 target; 2.2 s would not.
    const double dumpGrowth = MedianRatio(measured[1].dump.seconds, measured[0].dump.seconds);
    const double buildGrowth = MedianRatio(measured[1].build.seconds, measured[0].build.seconds);
    std::printf("  growth half -> full: dump %.2f x, build %.2f x, conversion %.2f x\n\n",
                dumpGrowth, buildGrowth,
                MedianRatio(measured[1].conversion.seconds, measured[0].conversion.seconds));
    std::fflush(stdout);

    // The summary judges the larger file alone; the smaller one serves only as the base of the
    // growth figures.
    const StMeasured& at = measured[1];
    const double dump = MedianRatio(at.dump.seconds, at.conversion.seconds);
    const double build = MedianRatio(at.build.seconds, at.conversion.seconds);
    // An input of 100 MiB gives dump a bound of 2 x 100 + 64 = 264 MiB. The fixed part leaves room
    // for memory that does not depend on the file.
    const double dumpBound = 2.0 * static_cast<double>(at.inputBytes) + 64 * kMiB;
    const double buildBound = 2.0 * static_cast<double>(at.jsonBytes) + 64 * kMiB;
    const auto dumpPeak = static_cast<double>(at.dump.peakBytes);
    const auto buildPeak = static_cast<double>(at.build.peakBytes);
    char line[600];
    // The time and growth verdicts each cover dump and build together, so one of them over the
    // limit makes the shared verdict NOT met. The memory verdicts are separate because the bounds
    // differ.
    if (workload.targets) {
      std::snprintf(
          line, sizeof line,
          "%-11s dump %.2f x conversion, build %.2f x (<= %.0f: %s); RSS dump %.1f MiB "
          "(<= 2 x input + 64 MiB = %.1f: %s), build %.1f MiB (<= 2 x JSON + 64 MiB = %.1f: %s); "
          "growth dump %.2f x, build %.2f x (<= %.2f: %s)",
          workload.name, dump, build, kTimeTarget,
          Verdict(dump <= kTimeTarget && build <= kTimeTarget).c_str(), dumpPeak / kMiB,
          dumpBound / kMiB, Verdict(dumpPeak <= dumpBound).c_str(), buildPeak / kMiB,
          buildBound / kMiB, Verdict(buildPeak <= buildBound).c_str(), dumpGrowth, buildGrowth,
          kGrowthTarget,
          Verdict(dumpGrowth <= kGrowthTarget && buildGrowth <= kGrowthTarget).c_str());
    } else {
      std::snprintf(line, sizeof line,
                    "%-11s dump %.2f x conversion, build %.2f x; RSS dump %.1f MiB, build %.1f "
                    "MiB; growth dump %.2f x, build %.2f x (informational)",
                    workload.name, dump, build, dumpPeak / kMiB, buildPeak / kMiB, dumpGrowth,
                    buildGrowth);
    }
    // Kept until every chosen workload has run, so that the summary lines stand together at the
    // end of the output.
    summary.emplace_back(line);
  }
  std::printf("targets (at the larger of the two sizes; set for --size full, informational):\n");
  for (const std::string& line : summary) {
    std::printf("  %s\n", line.c_str());
  }
  return 0;
}
