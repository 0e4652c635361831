// A value of each thread's own: room a worker keeps from one file to the next.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace {

std::atomic<int> endedWithTheirMark{0};
std::atomic<int> ended{0};

struct StMarked {
  int mark = 0;
  std::vector<int> room = std::vector<int>(64, 0);  // something for the destructor to give back
  ~StMarked() {
    ++ended;
    if (mark != 0 && room.size() == 64 && room.back() == mark) {
      ++endedWithTheirMark;
    }
  }
};

// Made on a thread's first use, the same on each later one, never another thread's, and
// destroyed as the thread ends with what the thread left in it.
TEST(PerThreadTest, EachThreadHasItsOwnValueDestroyedAsItEnds) {
  constexpr int kThreads = 16;
  std::atomic<int> sameOnSecondUse{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      StMarked& value = platform::PerThread<StMarked>();
      value.mark = i + 1;
      value.room.back() = i + 1;
      if (&platform::PerThread<StMarked>() == &value) {
        ++sameOnSecondUse;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(sameOnSecondUse.load(), kThreads);
  EXPECT_EQ(ended.load(), kThreads);
  EXPECT_EQ(endedWithTheirMark.load(), kThreads);
  // This thread's value is none of theirs, and lives on while this thread does.
  StMarked& own = platform::PerThread<StMarked>();
  EXPECT_EQ(own.mark, 0);
  EXPECT_EQ(ended.load(), kThreads);
}

}  // namespace
