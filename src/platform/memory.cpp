#include "platform/memory.h"

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include "platform/windows/system_headers.h"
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
std::byte* MapOnLargePageBoundary(std::size_t span) {
  void* mapped = ::mmap(nullptr, span + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

}  // namespace
#endif

void* AllocateLarge(std::size_t bytes, LargeUse use) {
#ifdef __linux__
  const std::size_t span = LargeSpan(bytes);
  std::byte* const mapped = MapOnLargePageBoundary(span);
  if (mapped == nullptr) {
    throw std::bad_alloc();
  }
  // Whole large pages are asked for: a part of one past the end would be faulted in whole. But
  // room filled whole is touched to its end, and where its last part fills half a large page or
  // more, one fault of a large page costs less than that part's faults in small pages.
  const std::size_t tail = bytes % kLargePage;
  const bool wholeTail = use == LargeUse::kFilledWhole && tail >= kLargePage / 2;
  const std::size_t huge = wholeTail ? span : bytes - tail;
  if (huge != 0) {
    ::madvise(mapped, huge, MADV_HUGEPAGE);
  }
  return mapped;
#else
  static_cast<void>(use);
  return ::operator new(bytes);
#endif
}

void AdviseLargePages(void* memory, std::size_t bytes) noexcept {
#ifdef __linux__
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = LargeSpan(start);
  const std::uintptr_t end = (start + bytes) / kLargePage * kLargePage;
  if (first < end) {
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#else
  static_cast<void>(memory);
  static_cast<void>(bytes);
#endif
}

void ReleaseLarge(void* memory, std::size_t bytes) noexcept {
#ifdef __linux__
  ::munmap(memory, LargeSpan(bytes));
#else
  static_cast<void>(bytes);
  ::operator delete(memory);
#endif
}

#ifdef _WIN32
namespace detail {

namespace {

struct StThreadValue {
  void* value;
  void (*destroy)(void*);
};

void NTAPI DestroyThreadValue(void* held) {
  const auto* threadValue = static_cast<StThreadValue*>(held);
  threadValue->destroy(threadValue->value);
  delete threadValue;
}

}  // namespace

unsigned long NewThreadSlot() {
  const DWORD slot = ::FlsAlloc(DestroyThreadValue);
  if (slot == FLS_OUT_OF_INDEXES) {
    throw std::bad_alloc();
  }
  return slot;
}

void* ThreadSlotValue(unsigned long slot) {
  const auto* held = static_cast<StThreadValue*>(::FlsGetValue(slot));
  return held == nullptr ? nullptr : held->value;
}

void SetThreadSlotValue(unsigned long slot, void* value, void (*destroy)(void*)) {
  auto* held = new StThreadValue{value, destroy};
  if (!::FlsSetValue(slot, held)) {
    delete held;
    destroy(value);
    throw std::bad_alloc();
  }
}

}  // namespace detail
#endif

}  // namespace platform
