#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "platform/memory.h"

// Objects of one size carved from large blocks, and kept on a free list once released: a file
// of many small tags then costs no allocator header per object, and releasing its tree costs a
// pointer per object instead of a walk of the allocator's lists. The blocks serve the next file
// in turn and are never given back before the program ends.
//
// Under the sanitizers every object comes from the ordinary allocator, which they watch
// (QVR_PLAIN_ALLOCATION, platform.h).

// A pool's first blocks are small, from the ordinary allocator, doubling, so that it costs a
// small file little (also on each of the many threads of a tool's batch); once a file has shown it
// needs many objects, its blocks come from large pages.
inline constexpr std::size_t kLargeBlockBytes = 2u << 20;

// The large pages that the pools of one thread share: each grown pool takes blocks of
// kBytes from the thread's current page, so that only that page, not one per pool, is ever left
// partly used (a large page is faulted in whole).
class CSharedLargePages {
 public:
  static constexpr std::size_t kBytes = 256u << 10;

  static std::byte* TakeBlock() {
    if (next_ == end_) {
      next_ = static_cast<std::byte*>(platform::AllocateLarge(kLargeBlockBytes));
      end_ = next_ + kLargeBlockBytes;
    }
    std::byte* taken = next_;
    next_ += kBytes;
    return taken;
  }

 private:
  // Pages are kept to the end of the program, which gives them back at once.
  static inline thread_local std::byte* next_ = nullptr;
  static inline thread_local std::byte* end_ = nullptr;
};

template <std::size_t Size, std::size_t Alignment, std::size_t BlockBytes = 64u << 10>
class CBlockPool {
  static_assert(Size <= CSharedLargePages::kBytes / 64, "pooled objects are small");

 public:
  static void* Allocate() {
#ifdef QVR_PLAIN_ALLOCATION
    return ::operator new(Size);
#else
    if (free_ != nullptr) {
      StFree* taken = free_;
      free_ = taken->next;
      return taken;
    }
    if (unused_ == blockEnd_) {
      AddBlock();
    }
    void* taken = unused_;
    unused_ += kSlot;
    return taken;
#endif
  }

  static void Release(void* object) noexcept {
#ifdef QVR_PLAIN_ALLOCATION
    ::operator delete(object);
#else
    auto* freed = static_cast<StFree*>(object);
    freed->next = free_;
    free_ = freed;
#endif
  }

 private:
  struct StFree {
    StFree* next;
  };
  static constexpr std::size_t kAlignment =
      Alignment < alignof(StFree) ? alignof(StFree) : Alignment;
  static constexpr std::size_t kSlot = (Size + kAlignment - 1) / kAlignment * kAlignment;
  static void AddBlock() {
    // Small blocks doubling, then blocks of the thread's shared large pages, which a tree of
    // many objects fills with few faults. Blocks are kept to the end of the program.
    std::byte* block = nullptr;
    std::size_t bytes = CSharedLargePages::kBytes;
    if (nextBlockBytes_ < CSharedLargePages::kBytes * 2) {
      bytes = nextBlockBytes_;
      block = static_cast<std::byte*>(::operator new(bytes));
      nextBlockBytes_ *= 2;
    } else {
      block = CSharedLargePages::TakeBlock();
    }
    // Slots are taken in order, so that only the pages in use are ever touched.
    unused_ = block;
    blockEnd_ = block + bytes / kSlot * kSlot;
  }

  // One list and one block per thread: the qvr tool converts files on several. A slot freed on
  // another thread than the one that took it joins that thread's list, as blocks are never
  // given back.
  static inline thread_local StFree* free_ = nullptr;
  static inline thread_local std::byte* unused_ = nullptr;  // the block's first slot never taken
  static inline thread_local std::byte* blockEnd_ = nullptr;
  static inline thread_local std::size_t nextBlockBytes_ = BlockBytes;
};

// Gives a type its objects from the pool of its size. Its first blocks are small, so that a
// small file costs little, also on each of the many threads of a tool's batch.
#define QVR_POOLED(Type)                                                   \
  static void* operator new(std::size_t) {                                 \
    return CBlockPool<sizeof(Type), alignof(Type), 64u << 10>::Allocate(); \
  }                                                                        \
  static void operator delete(void* object) noexcept {                     \
    CBlockPool<sizeof(Type), alignof(Type), 64u << 10>::Release(object);   \
  }

// An allocator for vectors that nearly always hold a few small elements (a mesh record's lists
// of skin blocks and constraint records): room for one element, the most common, comes from a
// pool of that size, room of up to 64 bytes from a pool of 64-byte slots, so that a file of many
// small meshes makes no allocator call per list; more comes from the ordinary one.
template <typename T>
class CSmallPoolAllocator {
 public:
  using value_type = T;

  CSmallPoolAllocator() = default;
  template <typename U>
  explicit CSmallPoolAllocator(const CSmallPoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count == 1) {
      return static_cast<T*>(OnePool::Allocate());
    }
    if (count * sizeof(T) <= kPooledBytes) {
      return static_cast<T*>(Pool::Allocate());
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* room, std::size_t count) noexcept {
    if (count == 1) {
      OnePool::Release(room);
      return;
    }
    if (count * sizeof(T) <= kPooledBytes) {
      Pool::Release(room);
      return;
    }
    std::allocator<T>().deallocate(room, count);
  }

  friend bool operator==(const CSmallPoolAllocator&, const CSmallPoolAllocator&) { return true; }

 private:
  static constexpr std::size_t kPooledBytes = 64;
  using OnePool = CBlockPool<sizeof(T), alignof(T), 64u << 10>;
  using Pool = CBlockPool<kPooledBytes, alignof(T), 64u << 10>;
};

// A vector of a few small elements, its room from the pool above.
template <typename T>
using SmallVector = std::vector<T, CSmallPoolAllocator<T>>;
