// The ordered parallel run under the qvr tool's batches.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "tool/batch.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;

class SelectFilesTest : public CScratchTest {
 protected:
  // Each file of the batch as "input -> output", or "input: failure", relative to the scratch
  // folder and with '/' between names.
  std::vector<std::string> Selected(std::vector<std::string> paths, bool recursive,
                                    std::optional<std::string> outputDir = std::nullopt) {
    StSelection selection;
    for (const std::string& path : paths) {
      selection.paths.push_back((base_ / path).string());
    }
    selection.recursive = recursive;
    selection.outputDir = outputDir;
    std::vector<std::string> shown;
    for (const StBatchFile& file : SelectFiles(selection)) {
      auto relative = [&](const std::string& path) {
        return fs::path(path).lexically_relative(base_).generic_string();
      };
      shown.push_back(file.failure ? relative(file.input) + ": " + *file.failure
                                   : relative(file.input) + " -> " + relative(file.output));
    }
    return shown;
  }
};

// The extension in any case, the output named from the file name alone: a folder named like a
// cloth file is walked as a folder, never renamed.
TEST_F(SelectFilesTest, FoldersGiveTheirClothFilesInAnyCaseNamedByTheirLastExtension) {
  for (const char* name : {"in/UPPER.QVR", "in/Cape.Qvr", "in/my.qvrmod.qvr", "in/notes.txt",
                           "in/.qvr", "in/a.qvr/inner.qvr", "in/a.qvr/deeper/last.qvr"}) {
    fs::create_directories((base_ / name).parent_path());
    WriteFileText(base_ / name, "x");
  }
  std::vector<std::string> own = {"in/Cape.Qvr -> in/Cape_reformat.qvr",
                                  "in/UPPER.QVR -> in/UPPER_reformat.qvr",
                                  "in/my.qvrmod.qvr -> in/my.qvrmod_reformat.qvr"};
#ifndef _WIN32
  // A link to a file is taken as the file, a link to a folder is not walked, a dangling link is
  // nothing.
  fs::create_symlink(base_ / "in" / "Cape.Qvr", base_ / "in" / "link.qvr");
  fs::create_symlink(base_ / "in" / "a.qvr", base_ / "in" / "folderlink");
  fs::create_symlink(base_ / "in" / "missing", base_ / "in" / "dangling.qvr");
  own.insert(own.begin() + 2, "in/link.qvr -> in/link_reformat.qvr");
#endif
  EXPECT_EQ(Selected({"in"}, false), own);
  std::vector<std::string> all = own;
  all.insert(all.end(), {"in/a.qvr/inner.qvr -> in/a.qvr/inner_reformat.qvr",
                         "in/a.qvr/deeper/last.qvr -> in/a.qvr/deeper/last_reformat.qvr"});
  EXPECT_EQ(Selected({"in"}, true), all);
  EXPECT_EQ(Selected({"in/a.qvr/inner.qvr"}, false),
            (std::vector<std::string>{"in/a.qvr/inner.qvr -> in/a.qvr/inner_reformat.qvr"}));
  EXPECT_EQ(Selected({"in/a.qvr"}, true, (base_ / "out").string()),
            (std::vector<std::string>{"in/a.qvr/inner.qvr -> out/inner_reformat.qvr",
                                      "in/a.qvr/deeper/last.qvr -> out/deeper/last_reformat.qvr"}));
}

// Two inputs whose outputs would share a path: the second fails rather than overwrite the first.
TEST_F(SelectFilesTest, InputsThatWouldShareAnOutputFailTheSecond) {
  fs::create_directories(base_ / "in");
  WriteFileText(base_ / "in" / "cape.bin", "x");
  WriteFileText(base_ / "in" / "cape.qvr", "x");
  const std::vector<std::string> selected = Selected({"in/cape.bin", "in/cape.qvr"}, false);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], "in/cape.bin -> in/cape_reformat.qvr");
  EXPECT_TRUE(selected[1].starts_with("in/cape.qvr: its output ")) << selected[1];
}

TEST_F(SelectFilesTest, AFolderWithoutClothFilesIsAFailureOfItsOwn) {
  fs::create_directories(base_ / "empty" / "sub");
  WriteFileText(base_ / "empty" / "notes.txt", "x");
  EXPECT_EQ(Selected({"empty"}, false),
            (std::vector<std::string>{"empty: no .qvr files in this folder"}));
  EXPECT_EQ(Selected({"empty"}, true),
            (std::vector<std::string>{"empty: no .qvr files in this folder or its subfolders"}));
}

TEST(RunInOrderTest, ResultsComeInItemOrderAndFewItemsRunAheadOfTheOutput) {
  for (unsigned jobs : {1u, 3u, 8u}) {
    constexpr std::size_t kItems = 40;
    std::atomic<std::size_t> started{0};
    std::atomic<std::size_t> emittedCount{0};
    std::atomic<std::size_t> mostAhead{0};
    std::vector<std::size_t> emitted;
    RunInOrder(
        kItems, jobs,
        [&](std::size_t item) {
          // Items taken but not yet emitted, this one included: never more than the jobs.
          const std::size_t ahead = ++started - emittedCount.load();
          std::size_t seen = mostAhead.load();
          while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
          }
          // Early items take longest, so later ones finish first.
          std::this_thread::sleep_for(std::chrono::microseconds(200 * ((kItems - item) % 7)));
          StFileResult result;
          result.lines.Out(std::to_string(item));
          return result;
        },
        [&](std::size_t item, StFileResult& result) {
          EXPECT_EQ(result.lines.CapturedOut(), std::to_string(item));
          emitted.push_back(item);
          ++emittedCount;
        },
        [](std::size_t) {});
    ASSERT_EQ(emitted.size(), kItems) << jobs;
    for (std::size_t i = 0; i < kItems; ++i) {
      EXPECT_EQ(emitted[i], i) << jobs;
    }
    EXPECT_LE(mostAhead.load(), jobs);
  }
}

// Inputs of 1 to 5 units on 8 jobs with a budget of 6: never more than 6 units at once, except
// the one input of 9, which runs alone.
TEST(RunInOrderTest, ItemsInFlightStayWithinTheBudgetOrRunAlone) {
  const std::vector<std::uint64_t> weights = {3, 1, 2, 5, 4, 9, 1, 1, 2, 3, 1, 5, 2, 2, 1};
  constexpr std::uint64_t kBudget = 6;
  std::mutex mutex;
  std::uint64_t inFlight = 0;
  std::size_t running = 0;
  std::uint64_t mostWithOthers = 0;
  bool largeRanAlone = true;
  RunInOrder(
      weights.size(), 8,
      [&](std::size_t item) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          inFlight += weights[item];
          ++running;
          if (weights[item] > kBudget) {
            largeRanAlone = largeRanAlone && running == 1;
          } else {
            mostWithOthers = std::max(mostWithOthers, inFlight);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::lock_guard<std::mutex> lock(mutex);
        inFlight -= weights[item];
        --running;
        return StFileResult();
      },
      [](std::size_t, StFileResult&) {}, [](std::size_t) {}, weights, kBudget);
  EXPECT_LE(mostWithOthers, kBudget);
  EXPECT_TRUE(largeRanAlone);
}

TEST(RunInOrderTest, AnEmptyBatchRunsNothing) {
  bool ran = false;
  RunInOrder(
      0, 4,
      [&](std::size_t) {
        ran = true;
        return StFileResult{};
      },
      [&](std::size_t, StFileResult&) { ran = true; }, [](std::size_t) {});
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qvrtest
