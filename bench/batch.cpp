#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "process.h"
#include "workloads.h"

namespace qvrbench {

namespace {

struct StFolderSizes {
  std::uint32_t count;
  std::uint64_t smallest;
  std::uint64_t largest;
};

constexpr StFolderSizes kFull{600, 1u << 10, 5u << 20};
constexpr StFolderSizes kSmall{40, 1u << 10, 200u << 10};

// qvr diff holds a pair of files where qvr check holds one: its peak memory, over check's of
// both folders at the same jobs.
constexpr double kDiffMemory = 2.0;

// The jobs of the wider runs: four, or as many as there are cores where there are fewer.
unsigned WideJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(4u, cores);
}

struct StFile {
  std::string input;
  std::string outputName;  // as qvr convert -o names it
  std::uint64_t inputBytes = 0;
  std::uint64_t outputBytes = 0;
};

// One size of the folder: its files and, for each level of jobs, the floor's lists.
struct StFolder {
  std::string path;
  std::vector<StFile> files;
  std::uint64_t bytes = 0;
};

// The measurements at one size and one level of jobs.
struct StLevel {
  unsigned jobs = 1;
  StSeries convert;
  StSeries baseline;
  StSeries check;
  StSeries floor;
  std::vector<StCommand> floorCommands;
  // qvr diff of the folder and its converted copy, and qvr check of both in one run.
  StSeries diff;
  StSeries checkBoth;
};

std::string OutputNameOf(const std::string& name) {
  return name.substr(0, name.size() - 4) + "_reformat.qvr";
}

// Shares of the files for `processes` floor processes: the largest first, each to the process
// with the fewest bytes so far, so that the floor is given its best order.
std::vector<StCommand> FloorCommands(const StBatchSettings& settings, const StFolder& folder,
                                     unsigned processes, const std::string& outFolder,
                                     const std::string& listStem) {
  std::vector<const StFile*> bySize;
  for (const StFile& file : folder.files) {
    bySize.push_back(&file);
  }
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const StFile* a, const StFile* b) { return a->inputBytes > b->inputBytes; });
  std::vector<std::uint64_t> load(processes, 0);
  std::vector<std::string> lists(processes);
  for (const StFile* file : bySize) {
    const auto least =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[least] += file->inputBytes;
    lists[least] += file->input + "\t" + outFolder + "/" + file->outputName + "\t" +
                    std::to_string(file->outputBytes) + "\t0\n";
  }
  std::vector<StCommand> commands;
  for (unsigned p = 0; p < processes; ++p) {
    const std::string list = listStem + "-" + std::to_string(p) + ".txt";
    std::ofstream(list, std::ios::trunc) << lists[p];
    commands.push_back(StCommand{{settings.floor, "--list", list}, "/dev/null", "/dev/null"});
  }
  return commands;
}

// The first `count` files of the full folder: the full folder itself, or a folder of links to
// them made anew.
StFolder FolderOf(const std::string& path, const std::vector<StBatchEntry>& entries,
                  std::size_t count, const std::string& fullPath) {
  if (path != fullPath) {
    RemoveTree(path);
    MakeFolder(path);
  }
  StFolder folder{path, {}, 0};
  for (std::size_t i = 0; i < count; ++i) {
    StFile file;
    file.input = path + "/" + entries[i].name;
    if (path != fullPath &&
        ::link((fullPath + "/" + entries[i].name).c_str(), file.input.c_str()) != 0) {
      Fail("cannot make " + file.input);
    }
    file.outputName = OutputNameOf(entries[i].name);
    file.inputBytes = FileSize(file.input);
    folder.bytes += file.inputBytes;
    folder.files.push_back(std::move(file));
  }
  return folder;
}

std::string LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The baseline's lines name its own output folder where the converter's name theirs.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

void PrintSeries(const char* name, const StSeries& series, const StSeries& floor) {
  const std::vector<double> ratios = Ratios(series.seconds, floor.seconds);
  std::printf("  %-12s %8.3f s  %6.2f x floor  peak RSS %7.1f MiB\n", name, Median(series.seconds),
              Median(ratios), static_cast<double>(series.peakBytes) / kMiB);
}

}  // namespace

int GenerateBatchMain(int argc, char** argv) {
  if (argc != 6) {
    Fail("usage: qvr_bench --generate-batch FOLDER COUNT SMALLEST LARGEST");
  }
  const std::string folder = argv[2];
  for (const StBatchEntry& entry :
       BatchFolder(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                   std::strtoull(argv[4], nullptr, 10), std::strtoull(argv[5], nullptr, 10))) {
    qvrtest::Bytes file;
    BuildWorkload(entry.workload, entry.scale, file);
    const std::string path = folder + "/" + entry.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
      Fail("cannot write " + path);
    }
  }
  return 0;
}

void BenchBatch(const StBatchSettings& settings, std::vector<StTarget>& targets) {
  const StFolderSizes folderSizes = settings.small ? kSmall : kFull;
  const std::string root = settings.directory + "/batch";
  const std::string fullPath = root + "/full";
  const std::vector<StBatchEntry> entries =
      BatchFolder(folderSizes.count, folderSizes.smallest, folderSizes.largest);
  RemoveTree(fullPath);
  MakeFolder(fullPath);
  Run(StCommand{{SelfPath(), "--generate-batch", fullPath, std::to_string(folderSizes.count),
                 std::to_string(folderSizes.smallest), std::to_string(folderSizes.largest)},
                "/dev/null",
                ""});
  StFolder folders[2] = {FolderOf(root + "/half", entries, folderSizes.count / 2, fullPath),
                         FolderOf(fullPath, entries, folderSizes.count, fullPath)};
  const char* sizes[2] = {"half", "full"};

  const std::string outConvert = root + "/out-convert";
  const std::string outBaseline = root + "/out-baseline";
  const std::string outFloor = root + "/out-floor";
  auto fresh = [](const std::string& folder) {
    RemoveTree(folder);
    MakeFolder(folder);
  };
  auto convert = [&](const std::string& tool, unsigned jobs, const std::string& folder,
                     const std::string& out) {
    fresh(out);
    return Run(StCommand{{tool, "convert", "-j", std::to_string(jobs), "-o", out, folder},
                         out + ".lines.txt",
                         out + ".err.txt"});
  };

  // The outputs' sizes, which the floor writes, from a first run of the converter; and each
  // folder's converted copy, its outputs under the names of their inputs, for qvr diff.
  std::string copies[2];
  for (int s = 0; s < 2; ++s) {
    StFolder& folder = folders[s];
    convert(settings.tool, WideJobs(), folder.path, outConvert);
    copies[s] = root + "/copy-" + sizes[s];
    fresh(copies[s]);
    for (StFile& file : folder.files) {
      const std::string output = outConvert + "/" + file.outputName;
      file.outputBytes = FileSize(output);
      const std::string copy = copies[s] + file.input.substr(folder.path.size());
      if (::link(output.c_str(), copy.c_str()) != 0) {
        Fail("cannot make " + copy);
      }
    }
  }

  std::vector<unsigned> levels = {1};
  if (WideJobs() > 1) {
    levels.push_back(WideJobs());
  }
  std::vector<StLevel> measured[2];
  for (int s = 0; s < 2; ++s) {
    for (const unsigned jobs : levels) {
      StLevel level;
      level.jobs = jobs;
      level.floorCommands =
          FloorCommands(settings, folders[s], jobs, outFloor,
                        root + "/floor-" + sizes[s] + "-j" + std::to_string(jobs));
      measured[s].push_back(std::move(level));
    }
  }

  for (int round = 0; round < settings.runs; ++round) {
    for (int s = 0; s < 2; ++s) {
      const StFolder& folder = folders[s];
      for (StLevel& level : measured[s]) {
        // Each program once. A run that comes after a batch's outputs are removed pays for
        // that removal as its own writes are synced (a quarter more, seen here): the order turns
        // round by round, so that no program has the first place in every round.
        std::vector<std::function<void()>> programs;
        programs.emplace_back([&] {
          level.convert.Add(convert(settings.tool, level.jobs, folder.path, outConvert));
        });
        if (!settings.baselineTool.empty()) {
          programs.emplace_back([&] {
            level.baseline.Add(
                convert(settings.baselineTool, level.jobs, folder.path, outBaseline));
          });
        }
        programs.emplace_back([&] {
          level.check.Add(
              Run(StCommand{{settings.tool, "check", "-j", std::to_string(level.jobs), folder.path},
                            "/dev/null",
                            "/dev/null"}));
        });
        programs.emplace_back([&] {
          fresh(outFloor);
          level.floor.Add(RunSideBySide(level.floorCommands));
        });
        // The copy is equal file for file: qvr diff exits 0, or the run fails.
        programs.emplace_back([&] {
          level.diff.Add(Run(StCommand{
              {settings.tool, "diff", "-j", std::to_string(level.jobs), folder.path, copies[s]},
              "/dev/null",
              "/dev/null"}));
        });
        programs.emplace_back([&] {
          level.checkBoth.Add(Run(StCommand{
              {settings.tool, "check", "-j", std::to_string(level.jobs), folder.path, copies[s]},
              "/dev/null",
              "/dev/null"}));
        });
        for (std::size_t k = 0; k < programs.size(); ++k) {
          programs[(k + static_cast<std::size_t>(round)) % programs.size()]();
        }
        if (round == 0 && !settings.baselineTool.empty()) {
          for (const StFile& file : folder.files) {
            if (!SameContents(outConvert + "/" + file.outputName,
                              outBaseline + "/" + file.outputName)) {
              Fail("qvr convert and the baseline differ for " + file.input);
            }
          }
          if (LinesOf(outConvert + ".lines.txt") !=
              ReplacedAll(LinesOf(outBaseline + ".lines.txt"), outBaseline, outConvert)) {
            Fail("qvr convert and the baseline print different lines for " + folder.path);
          }
        }
      }
    }
  }

  for (int s = 0; s < 2; ++s) {
    for (const StLevel& level : measured[s]) {
      std::printf("batch, %s size (%zu files, %.1f MiB), -j %u against %u floor process%s:\n",
                  sizes[s], folders[s].files.size(), static_cast<double>(folders[s].bytes) / kMiB,
                  level.jobs, level.jobs, level.jobs == 1 ? "" : "es side by side");
      PrintSeries("qvr convert", level.convert, level.floor);
      if (!settings.baselineTool.empty()) {
        PrintSeries("baseline", level.baseline, level.floor);
      }
      PrintSeries("qvr check", level.check, level.floor);
      std::printf("  %-12s %8.3f s                 peak RSS %7.1f MiB\n", "floor",
                  Median(level.floor.seconds), static_cast<double>(level.floor.peakBytes) / kMiB);
      std::printf("  %-12s %8.3f s  %6.2f x qvr check of both folders (%.3f s), peak RSS %7.1f "
                  "MiB (%.2f x check's)\n",
                  "qvr diff", Median(level.diff.seconds),
                  Median(Ratios(level.diff.seconds, level.checkBoth.seconds)),
                  Median(level.checkBoth.seconds),
                  static_cast<double>(level.diff.peakBytes) / kMiB,
                  static_cast<double>(level.diff.peakBytes) /
                      static_cast<double>(level.checkBoth.peakBytes));
    }
    if (measured[s].size() > 1) {
      const StLevel& one = measured[s].front();
      const StLevel& wide = measured[s].back();
      auto scaling = [](const StSeries& a, const StSeries& b) {
        return Median(Ratios(a.seconds, b.seconds));
      };
      std::printf("  scaling 1 -> %u jobs: qvr convert %.2f x, qvr check %.2f x, floor %.2f x",
                  wide.jobs, scaling(one.convert, wide.convert), scaling(one.check, wide.check),
                  scaling(one.floor, wide.floor));
      if (!settings.baselineTool.empty()) {
        std::printf(", baseline %.2f x", scaling(one.baseline, wide.baseline));
      }
      std::printf("\n");
    }
  }
  for (std::size_t k = 0; k < levels.size(); ++k) {
    auto growth = [&](StSeries StLevel::*series) {
      return Median(Ratios((measured[1][k].*series).seconds, (measured[0][k].*series).seconds));
    };
    std::printf(
        "  growth half -> full at -j %u: qvr convert %.2f x, qvr check %.2f x, floor %.2f x\n",
        levels[k], growth(&StLevel::convert), growth(&StLevel::check), growth(&StLevel::floor));
  }
  std::printf("\n");
  std::fflush(stdout);

  for (const StLevel& level : measured[1]) {
    const std::string name = "batch -j " + std::to_string(level.jobs);
    targets.push_back(StTarget{name, "x floor, qvr convert",
                               Ratios(level.convert.seconds, level.floor.seconds), 1.2, true});
    targets.push_back(StTarget{name, "x floor, qvr check",
                               Ratios(level.check.seconds, level.floor.seconds), 1.2, true});
    // A folder against its converted copy: each pair is read, converted where it is of version
    // 1 and compared, which is about what a check of both folders does.
    targets.push_back(StTarget{name, "x qvr check of both folders, qvr diff",
                               Ratios(level.diff.seconds, level.checkBoth.seconds), 2.0, true});
    targets.push_back(StTarget{name, "x qvr check's RSS, qvr diff",
                               Ratios(level.diff.peaks, level.checkBoth.peaks), kDiffMemory,
                               true});
  }
  if (measured[1].size() > 1) {
    const StLevel& one = measured[1].front();
    const StLevel& wide = measured[1].back();
    // Round by round: the converter's scaling over the floor's.
    std::vector<double> convertScaling;
    std::vector<double> checkScaling;
    for (std::size_t r = 0; r < one.floor.seconds.size(); ++r) {
      const double floorScaling = one.floor.seconds[r] / wide.floor.seconds[r];
      convertScaling.push_back(one.convert.seconds[r] / wide.convert.seconds[r] / floorScaling);
      checkScaling.push_back(one.check.seconds[r] / wide.check.seconds[r] / floorScaling);
    }
    const std::string name = "batch 1->" + std::to_string(wide.jobs);
    targets.push_back(StTarget{name, "x floor's scaling, qvr convert", convertScaling, 0.9, false});
    targets.push_back(StTarget{name, "x floor's scaling, qvr check", checkScaling, 0.9, false});
  }
}

}  // namespace qvrbench
