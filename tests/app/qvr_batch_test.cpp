// The ordered parallel run under the qvr tool's batches.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool/batch.h"

namespace {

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
