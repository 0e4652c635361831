// Large pages are faulted in ahead of their use by a thread of their own: whatever it does, the
// bytes a caller writes stay as written, also while that thread is still at work on the same
// room, and in a child of fork, which has no such thread.

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#endif

#ifdef __linux__
namespace {

constexpr std::size_t kPage = 2u << 20;

// A byte that differs from offset to offset and from buffer to buffer, and is never zero.
std::uint8_t PatternAt(std::size_t offset, std::size_t seed) {
  return static_cast<std::uint8_t>(1 + (offset / 4096 + offset + seed) % 251);
}

// Writes the pattern at every 4 KiB, where a fault would begin, and at the byte after.
void Fill(std::uint8_t* room, std::size_t bytes, std::size_t seed) {
  for (std::size_t offset = 0; offset < bytes; offset += 4096) {
    room[offset] = PatternAt(offset, seed);
    room[offset + 1] = PatternAt(offset + 1, seed);
  }
}

bool Holds(const std::uint8_t* room, std::size_t bytes, std::size_t seed) {
  for (std::size_t offset = 0; offset < bytes; offset += 4096) {
    if (room[offset] != PatternAt(offset, seed) ||
        room[offset + 1] != PatternAt(offset + 1, seed)) {
      return false;
    }
  }
  return true;
}

TEST(LargeMemoryTest, WhatIsWrittenStaysWrittenWhilePagesAreFaultedInAhead) {
  platform::PrepareLargePagesAhead();
  std::vector<std::pair<std::uint8_t*, std::size_t>> taken;
  // Pages one at a time, as the pools take them, each written at once, and buffers taken whole
  // and written from their start, as a file is read into one, between them.
  for (std::size_t round = 0; round < 40; ++round) {
    const std::size_t bytes = round % 8 == 7 ? 9 * kPage + 12345 : kPage;
    auto* room = static_cast<std::uint8_t*>(platform::AllocateLarge(bytes));
    Fill(room, bytes, round);
    taken.emplace_back(room, bytes);
  }
  for (std::size_t round = 0; round < taken.size(); ++round) {
    EXPECT_TRUE(Holds(taken[round].first, taken[round].second, round)) << "room " << round;
  }
  // Room given back while it may still be faulted in, then more taken.
  for (auto& [room, bytes] : taken) {
    platform::ReleaseLarge(room, bytes);
  }
  auto* after = static_cast<std::uint8_t*>(platform::AllocateLarge(kPage));
  Fill(after, kPage, 99);
  EXPECT_TRUE(Holds(after, kPage, 99));
  platform::ReleaseLarge(after, kPage);
}

TEST(LargeMemoryTest, AChildOfForkTakesLargeRoomOfItsOwn) {
  platform::PrepareLargePagesAhead();
  platform::ReleaseLarge(platform::AllocateLarge(kPage), kPage);  // the thread has started
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* room = static_cast<std::uint8_t*>(platform::AllocateLarge(3 * kPage));
    Fill(room, 3 * kPage, 7);
    _exit(Holds(room, 3 * kPage, 7) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
#endif
