// Large pages are faulted in ahead of their use by a thread of their own: whatever it does, the
// bytes a caller writes stay as written, also while that thread is still at work on the same
// room, and a child of fork, which has no such thread, takes room of its own.

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/memory.h"
#endif

#ifdef __linux__
namespace {

constexpr std::size_t kPage = 2u << 20;

// A byte that differs from offset to offset and from room to room, and is never zero.
std::uint8_t PatternAt(std::size_t offset, std::size_t seed) {
  return static_cast<std::uint8_t>(1 + (offset / 4096 + offset + seed) % 251);
}

// The pattern at every 4 KiB, where a fault begins and where the thread writes, and at the byte
// after: from the start, as a read fills a buffer, or from the end, to meet a writer going the
// other way.
void Fill(std::uint8_t* room, std::size_t bytes, std::size_t seed, bool fromTheEnd = false) {
  const std::size_t pages = (bytes + 4095) / 4096;
  for (std::size_t k = 0; k < pages; ++k) {
    const std::size_t offset = 4096 * (fromTheEnd ? pages - 1 - k : k);
    room[offset] = PatternAt(offset, seed);
    if (offset + 1 < bytes) {
      room[offset + 1] = PatternAt(offset + 1, seed);
    }
  }
}

bool Holds(const std::uint8_t* room, std::size_t bytes, std::size_t seed) {
  for (std::size_t offset = 0; offset < bytes; offset += 4096) {
    if (room[offset] != PatternAt(offset, seed) ||
        (offset + 1 < bytes && room[offset + 1] != PatternAt(offset + 1, seed))) {
      return false;
    }
  }
  return true;
}

// Time for the thread to finish what it was doing.
void LetTheThreadWork() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(LargeMemoryTest, APageHandedOutIsItsTakersAlone) {
  platform::PrepareLargePagesAhead();
  // Pages one at a time, as the pools take them, each written at once from its end: the next
  // one is taken while the thread faults it in ahead, and had the thread not finished with it,
  // its writes from the page's start would meet the taker's.
  std::vector<std::uint8_t*> pages;
  for (std::size_t seed = 0; seed < 64; ++seed) {
    pages.push_back(static_cast<std::uint8_t*>(platform::AllocateLarge(kPage)));
    Fill(pages.back(), kPage, seed, true);
  }
  LetTheThreadWork();
  for (std::size_t seed = 0; seed < pages.size(); ++seed) {
    EXPECT_TRUE(Holds(pages[seed], kPage, seed)) << "page " << seed;
    platform::ReleaseLarge(pages[seed], kPage);
  }
}

TEST(LargeMemoryTest, RoomFilledWholeKeepsWhatItsTakerWrote) {
  platform::PrepareLargePagesAhead();
  // The thread faults such room in from its end while its taker fills it from its start: the
  // two meet, and the thread goes on over what the taker wrote.
  std::size_t seed = 100;
  for (const std::size_t bytes : {9 * kPage, 9 * kPage + 12345}) {
    auto* room = static_cast<std::uint8_t*>(
        platform::AllocateLarge(bytes, platform::LargeUse::kFilledWhole));
    Fill(room, bytes, seed);
    LetTheThreadWork();
    EXPECT_TRUE(Holds(room, bytes, seed)) << bytes << " bytes";
    platform::ReleaseLarge(room, bytes);
    ++seed;
  }
  // Given back while the thread may still be at work on it, then more taken.
  platform::ReleaseLarge(platform::AllocateLarge(16 * kPage, platform::LargeUse::kFilledWhole),
                         16 * kPage);
  auto* after = static_cast<std::uint8_t*>(platform::AllocateLarge(kPage));
  Fill(after, kPage, seed);
  LetTheThreadWork();
  EXPECT_TRUE(Holds(after, kPage, seed));
  platform::ReleaseLarge(after, kPage);
}

TEST(LargeMemoryTest, AChildOfForkTakesRoomOfItsOwn) {
  platform::PrepareLargePagesAhead();
  // Two pages in a row tell whether room comes from the region here (no limit on the address
  // space, a system that grants the room).
  auto* first = static_cast<std::uint8_t*>(platform::AllocateLarge(kPage));
  auto* second = static_cast<std::uint8_t*>(platform::AllocateLarge(kPage));
  const bool fromTheRegion = second == first + kPage;
  for (int fork = 0; fork < 8; ++fork) {
    // The thread is at work on this while the process forks.
    const std::size_t busyBytes = 16 * kPage;
    void* busy = platform::AllocateLarge(busyBytes, platform::LargeUse::kFilledWhole);
    auto* mark = static_cast<std::uint8_t*>(platform::AllocateLarge(kPage));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);  // a lock the parent's thread held at the fork would hang the child
      auto* room = static_cast<std::uint8_t*>(
          platform::AllocateLarge(3 * kPage, platform::LargeUse::kFilledWhole));
      Fill(room, 3 * kPage, 7);
      if (fromTheRegion && room == mark + kPage) {
        _exit(2);
      }
      _exit(Holds(room, 3 * kPage, 7) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "fork " << fork << ": status " << status << " (2: the child took the parent's room)";
    platform::ReleaseLarge(mark, kPage);
    platform::ReleaseLarge(busy, busyBytes);
  }
  platform::ReleaseLarge(second, kPage);
  platform::ReleaseLarge(first, kPage);
}

}  // namespace
#endif
