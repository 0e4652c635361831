#include "platform/memory.h"

#ifdef __linux__
#include <sys/mman.h>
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

}  // namespace
#endif

void* AllocateLarge(std::size_t bytes) {
#ifdef __linux__
  // Mapped with room to start on a large-page boundary, the rest given back.
  const std::size_t span = LargeSpan(bytes);
  void* mapped = ::mmap(nullptr, span + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned != start) {
    ::munmap(mapped, aligned - start);
  }
  const std::uintptr_t end = start + span + kLargePage;
  if (end != aligned + span) {
    ::munmap(reinterpret_cast<void*>(aligned + span), end - (aligned + span));
  }
  // Only whole large pages are asked for: a part of one past the end would be faulted in whole.
  const std::size_t whole = bytes / kLargePage * kLargePage;
  if (whole != 0) {
    ::madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
  }
  return reinterpret_cast<void*>(aligned);
#else
  return ::operator new(bytes);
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

}  // namespace platform
