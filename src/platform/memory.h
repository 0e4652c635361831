#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Memory for the buffers of a conversion. It touches no file and no console, so the in-memory
// core (and the web build) uses it as the programs do.
namespace platform {

// Memory for large buffers that live as long as a conversion: on systems that offer large pages,
// in pages of 2 MiB where the system grants them, so that filling it costs far fewer page faults.
// The contents are unset. Release takes the same size. `kFilledWhole`: the caller fills it all
// at once (a file read into it), so that most of a large page at its end is worth one as well.
enum class LargeUse : std::uint8_t { kTouchedAsUsed, kFilledWhole };
void* AllocateLarge(std::size_t bytes, LargeUse use = LargeUse::kTouchedAsUsed);
void ReleaseLarge(void* memory, std::size_t bytes) noexcept;
// Asks for the whole large pages inside memory that another allocator handed out (a Python
// object's bytes) to be given in large pages, where the system grants them: memory about to be
// filled whole then costs few faults. Only a hint; nothing where large pages are not offered.
void AdviseLargePages(void* memory, std::size_t bytes) noexcept;

// Under the sanitizers memory comes from the ordinary allocator, which they watch.
#if defined(__SANITIZE_ADDRESS__)
#define QVR_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_PLAIN_ALLOCATION 1
#endif
#endif

// An allocator that leaves the bytes unset where a vector grows: a whole file is read over them
// at once, so zeroing them first would only cost a pass over the whole file. Room of a large
// page or more is taken in large pages, which the read then fills with few faults.
template <typename T>
struct CUnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = CUnsetAllocator<U>;
  };
  CUnsetAllocator() = default;
  template <typename U>
  CUnsetAllocator(const CUnsetAllocator<U>&) noexcept {}  // NOLINT: allocators convert
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
#ifndef QVR_PLAIN_ALLOCATION
  T* allocate(std::size_t count) {
    if (count < kLargeCount) {
      return std::allocator<T>::allocate(count);
    }
    if (count > std::allocator_traits<std::allocator<T>>::max_size(*this)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(AllocateLarge(count * sizeof(T), LargeUse::kFilledWhole));
  }
  void deallocate(T* room, std::size_t count) noexcept {
    if (count < kLargeCount) {
      std::allocator<T>::deallocate(room, count);
      return;
    }
    ReleaseLarge(room, count * sizeof(T));
  }

 private:
  static constexpr std::size_t kLargeCount = (std::size_t{2} << 20) / sizeof(T);
#endif
};

// Bytes read over whole, without zeroing them first.
using UnsetBytes = std::vector<std::uint8_t, CUnsetAllocator<std::uint8_t>>;

#ifdef _WIN32
namespace detail {
// A slot of the system's fiber-local storage. A value set in it is the calling thread's, and is
// destroyed with `destroy` when that thread ends; SetThreadSlotValue takes it over, and destroys
// it at once when it cannot be set.
unsigned long NewThreadSlot();
void* ThreadSlotValue(unsigned long slot);
void SetThreadSlotValue(unsigned long slot, void* value, void (*destroy)(void*));
}  // namespace detail
#endif

// The calling thread's own T, made on the thread's first call and destroyed when the thread
// ends: room a thread keeps from one file to the next. It stands in for a thread_local object
// with a destructor, which the Windows build must not have: there the runtime (GCC's emulated
// thread-local storage beside the POSIX threads library) frees a thread's objects and runs their
// destructors at its end in no fixed order, so that a destructor may read storage already freed,
// and taken by another thread meanwhile. The destructor of T must not ask for a PerThread value.
template <typename T>
T& PerThread() {
#ifdef _WIN32
  static const unsigned long slot = detail::NewThreadSlot();
  if (void* value = detail::ThreadSlotValue(slot)) {
    return *static_cast<T*>(value);
  }
  T* const made = new T();
  detail::SetThreadSlotValue(slot, made, [](void* value) { delete static_cast<T*>(value); });
  return *made;
#else
  // Elsewhere the runtime destroys a thread's objects while their storage is still theirs.
  thread_local T value;
  return value;
#endif
}

}  // namespace platform
