#pragma once

#include <cstddef>
#include <cstdint>

// The heap a fuzz target's run holds at its peak, from the sanitizer's allocation hooks: the
// targets check that it stays in proportion to their input. Without the address sanitizer
// there are no hooks, and QVR_HEAP_HOOKS is not defined.

#if defined(__SANITIZE_ADDRESS__)
#define QVR_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_HEAP_HOOKS 1
#endif
#endif

#ifdef QVR_HEAP_HOOKS
// The sanitizer runtime's allocation interface (declared here: not every compiler ships its
// header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}

namespace qvrfuzz {

struct StHeapCount {
  std::int64_t now = 0;
  std::int64_t peak = 0;
  bool counting = false;
};

inline StHeapCount& HeapCount() {
  static StHeapCount count;
  return count;
}

inline void CountMalloc(const volatile void* /*pointer*/, std::size_t size) {
  StHeapCount& count = HeapCount();
  if (count.counting) {
    count.now += static_cast<std::int64_t>(size);
    count.peak = count.now > count.peak ? count.now : count.peak;
  }
}

inline void CountFree(const volatile void* pointer) {
  StHeapCount& count = HeapCount();
  if (count.counting) {
    count.now -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
  }
}

inline void StartCountingHeap() {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree) != 0;
  static_cast<void>(installed);
  HeapCount() = StHeapCount{0, 0, true};
}

// The peak since the start.
inline std::int64_t StopCountingHeap() {
  HeapCount().counting = false;
  return HeapCount().peak;
}

}  // namespace qvrfuzz
#endif
