#include "platform/memory.h"

#ifdef __linux__
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#endif

#include <cstdint>
#include <new>

namespace platform {

#ifdef __linux__
namespace {

constexpr std::size_t kLargePage = 2u << 20;

std::size_t LargeSpan(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// `span` bytes (whole large pages) that begin on a large-page boundary: mapped with room to
// spare, the rest given back. Null when the system refuses.
std::byte* MapOnLargePageBoundary(std::size_t span, int protection, int flags) {
  void* mapped =
      ::mmap(nullptr, span + kLargePage, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = LargeSpan(start);
  if (aligned != start) {
    ::munmap(mapped, aligned - start);
  }
  const std::uintptr_t end = start + span + kLargePage;
  if (end != aligned + span) {
    ::munmap(reinterpret_cast<void*>(aligned + span), end - (aligned + span));
  }
  return reinterpret_cast<std::byte*>(aligned);
}

// The system zeroes every page on its first touch, which for a file of many small tags is a
// quarter of a conversion. Once started, large pages are handed out of one region, and a thread
// of their own faults them in before they are needed: the page after the last one handed out, by
// writing to it before anyone else has it, and room filled whole (a file being read into it),
// from its end while the read fills it from its start, with MADV_POPULATE_WRITE, which leaves
// contents as they are. A page that thread has not reached is faulted in by whoever touches it,
// as always.
class CPreparedPages {
 public:
  // Address room only: none of it is writable or faulted in before it is handed out, but the
  // page ahead.
  static constexpr std::size_t kRegionBytes = std::size_t{1} << 30;

  static constexpr std::size_t kThreadStackBytes = 256u << 10;

  // The one region of the process, once started and while it serves; else null.
  static CPreparedPages* Serving() { return serving_.load(std::memory_order_acquire); }

  static void Start() {
    // Made once and never destroyed: its thread may wait on it while the process ends.
    static CPreparedPages* const pages = new CPreparedPages();
    static_cast<void>(pages);
  }

  // Room of whole large pages, or null when the region cannot give it (the caller maps its own).
  void* Take(std::size_t span, LargeUse use) {
    std::unique_lock lock(mutex_);
    if (!threadStarted_) {
      // Only once a file needs large pages: a small one costs no thread.
      threadStarted_ = true;
      threadRuns_ = StartThread();
    }
    if (!threadRuns_ || span == 0 || span > kRegionBytes - kLargePage - handedOut_) {
      return nullptr;
    }
    // The page ahead is the thread's until it has written to it.
    touched_.wait(lock, [&] { return touching_ != base_ + handedOut_; });
    // The region is address room alone until it is handed out: made writable only here, with
    // the page ahead, so that the system counts no more of it against its commit limit.
    const std::size_t writable = handedOut_ + span + kLargePage;
    if (writable > writableEnd_) {
      if (::mprotect(base_ + writableEnd_, writable - writableEnd_, PROT_READ | PROT_WRITE) != 0) {
        return nullptr;
      }
      writableEnd_ = writable;
    }
    std::byte* taken = base_ + handedOut_;
    handedOut_ += span;
    if (use == LargeUse::kFilledWhole) {
      fillBegin_ = taken;
      fillEnd_ = taken + span;
    }
    work_.notify_one();
    return taken;
  }

  // Room given back: the thread no longer fills it.
  void Forget(void* memory, std::size_t span) {
    const std::lock_guard lock(mutex_);
    auto* begin = static_cast<std::byte*>(memory);
    if (fillBegin_ < begin + span && begin < fillEnd_) {
      fillBegin_ = fillEnd_ = nullptr;
    }
  }

 private:
  struct StJob {
    std::byte* page = nullptr;
    bool handedOut = false;  // in a buffer someone fills: its contents are left alone
  };

  CPreparedPages() {
    // Under a limit on the address space (ulimit -v) the region's room would count against it
    // and leave the conversion less than before: then there is none.
    rlimit addressSpace{};
    if (::getrlimit(RLIMIT_AS, &addressSpace) != 0 || addressSpace.rlim_cur != RLIM_INFINITY) {
      return;
    }
    base_ = MapOnLargePageBoundary(kRegionBytes, PROT_NONE, MAP_NORESERVE);
    if (base_ == nullptr) {
      return;
    }
    ::madvise(base_, kRegionBytes, MADV_HUGEPAGE);
    serving_.store(this, std::memory_order_release);
    // A child of fork has no such thread, and the parent's may have held the lock: the child
    // maps its own pages.
    pthread_atfork(&LockForFork, &UnlockAfterFork, [] {
      serving_.store(nullptr, std::memory_order_release);
      UnlockAfterFork();
    });
  }

  static void LockForFork() {
    if (CPreparedPages* const pages = Serving()) {
      pages->mutex_.lock();
      heldAtFork_ = pages;
    }
  }
  static void UnlockAfterFork() {
    if (CPreparedPages* const pages = std::exchange(heldAtFork_, nullptr)) {
      pages->mutex_.unlock();
    }
  }

  bool StartThread() {
    // Signals are for the program's own threads to take, not this one.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // It calls little more than the system: a small stack.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kThreadStackBytes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &CPreparedPages::Run, this) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started) {
      pthread_detach(thread);
    }
    return started;
  }

  // The next page to fault in, if there is one yet.
  std::optional<StJob> NextJob() {
    if (fillEnd_ != nullptr) {
      fillEnd_ -= kLargePage;
      std::byte* page = fillEnd_;
      if (fillEnd_ == fillBegin_) {
        fillBegin_ = fillEnd_ = nullptr;
      }
      return StJob{page, true};
    }
    if (ahead_ <= handedOut_ && handedOut_ + kLargePage <= writableEnd_) {
      ahead_ = handedOut_ + kLargePage;
      touching_ = base_ + handedOut_;
      return StJob{touching_, false};
    }
    return std::nullopt;
  }

  static void* Run(void* self) {
    auto& pages = *static_cast<CPreparedPages*>(self);
    for (;;) {
      std::optional<StJob> next;
      {
        std::unique_lock lock(pages.mutex_);
        while (!(next = pages.NextJob())) {
          pages.work_.wait(lock);
        }
      }
      const StJob job = *next;
      if (job.handedOut) {
        // Fails harmlessly where the kernel is older or the room was given back meanwhile.
        ::madvise(job.page, kLargePage, MADV_POPULATE_WRITE);
        continue;
      }
      // No one else has this page: a write faults it in, as a fault, which holds none of the
      // locks that other threads' mappings wait for (as a populating madvise does).
      for (std::size_t offset = 0; offset < kLargePage; offset += 4096) {
        *reinterpret_cast<volatile std::uint8_t*>(job.page + offset) = 0;
      }
      {
        const std::lock_guard lock(pages.mutex_);
        pages.touching_ = nullptr;
      }
      pages.touched_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;     // the thread waits on it for a page to fault in
  std::condition_variable touched_;  // a taker waits on it for the page ahead
  static inline std::atomic<CPreparedPages*> serving_{nullptr};
  static inline CPreparedPages* heldAtFork_ = nullptr;  // by the thread that forks
  bool threadStarted_ = false;
  bool threadRuns_ = false;
  std::byte* base_ = nullptr;
  std::size_t handedOut_ = 0;      // the region's room handed out, from its start
  std::size_t writableEnd_ = 0;    // the room made writable, from its start
  std::size_t ahead_ = 0;          // the page ahead of it faulted in, up to here
  std::byte* touching_ = nullptr;  // the page ahead while the thread writes to it
  // What is left to fault in of the last buffer handed out whole, from its end.
  std::byte* fillBegin_ = nullptr;
  std::byte* fillEnd_ = nullptr;
};

}  // namespace
#endif

void* AllocateLarge(std::size_t bytes, LargeUse use) {
#ifdef __linux__
  const std::size_t span = LargeSpan(bytes);
  // Room touched only as it is used keeps a part of a page at its end in small pages (below),
  // which the region, in large pages throughout, would fault in whole.
  if (use == LargeUse::kFilledWhole || span == bytes) {
    CPreparedPages* const pages = CPreparedPages::Serving();
    if (void* prepared = pages != nullptr ? pages->Take(span, use) : nullptr) {
      return prepared;
    }
  }
  std::byte* const mapped = MapOnLargePageBoundary(span, PROT_READ | PROT_WRITE, 0);
  if (mapped == nullptr) {
    throw std::bad_alloc();
  }
  // Only whole large pages are asked for: a part of one past the end would be faulted in whole.
  const std::size_t whole = bytes / kLargePage * kLargePage;
  if (whole != 0) {
    ::madvise(mapped, whole, MADV_HUGEPAGE);
  }
  return mapped;
#else
  static_cast<void>(use);
  return ::operator new(bytes);
#endif
}

void PrepareLargePagesAhead() {
#ifdef __linux__
  CPreparedPages::Start();
#endif
}

void ReleaseLarge(void* memory, std::size_t bytes) noexcept {
#ifdef __linux__
  if (CPreparedPages* const pages = CPreparedPages::Serving()) {
    pages->Forget(memory, LargeSpan(bytes));
  }
  ::munmap(memory, LargeSpan(bytes));
#else
  static_cast<void>(bytes);
  ::operator delete(memory);
#endif
}

}  // namespace platform
