#pragma once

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

// Blocks are large pages by default; a pool of objects that few files have many of takes its
// first few blocks small, from the ordinary allocator, so that it costs a small file little, and
// large pages once a file has shown it needs many.
inline constexpr std::size_t kLargeBlockBytes = 2u << 20;

template <std::size_t Size, std::size_t Alignment, std::size_t BlockBytes = kLargeBlockBytes>
class CBlockPool {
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
  static constexpr std::size_t kSmallBlocks = 8;  // small blocks taken before large ones

  static void AddBlock() {
    // Large pages where the system offers them: a tree of many tags fills them with few
    // faults. Blocks are kept to the end of the program, which gives them back at once.
    const bool large = BlockBytes >= kLargeBlockBytes || smallBlocksTaken_ == kSmallBlocks;
    const std::size_t bytes = large ? kLargeBlockBytes : BlockBytes;
    auto* block =
        static_cast<std::byte*>(large ? platform::AllocateLarge(bytes) : ::operator new(bytes));
    smallBlocksTaken_ += large ? 0 : 1;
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
  static inline thread_local std::size_t smallBlocksTaken_ = 0;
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
// of skin blocks and constraint records): room of up to 64 bytes comes from a pool, so that a
// file of many small meshes makes no allocator call per list; more comes from the ordinary one.
template <typename T>
class CSmallPoolAllocator {
 public:
  using value_type = T;

  CSmallPoolAllocator() = default;
  template <typename U>
  explicit CSmallPoolAllocator(const CSmallPoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count * sizeof(T) <= kPooledBytes) {
      return static_cast<T*>(Pool::Allocate());
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* room, std::size_t count) noexcept {
    if (count * sizeof(T) <= kPooledBytes) {
      Pool::Release(room);
      return;
    }
    std::allocator<T>().deallocate(room, count);
  }

  friend bool operator==(const CSmallPoolAllocator&, const CSmallPoolAllocator&) { return true; }

 private:
  static constexpr std::size_t kPooledBytes = 64;
  using Pool = CBlockPool<kPooledBytes, alignof(T), 64u << 10>;
};

// A vector of a few small elements, its room from the pool above.
template <typename T>
using SmallVector = std::vector<T, CSmallPoolAllocator<T>>;
