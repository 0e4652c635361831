#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// What differs between Windows and POSIX systems. Paths are narrow strings throughout: on
// Windows UTF-8 (this layer speaks UTF-16 to the system and converts at its edge), elsewhere the
// bytes the file system uses.
namespace platform {

// The separator that ends the directory part of the executable's path.
char PathSeparator();
// Whether a character separates path components in a path the user gave.
bool IsPathSeparator(char c);

// Full path of the running executable, or the empty string when it cannot be obtained.
std::string ExecutablePath();

// Conversions between narrow path strings and the standard library's path type.
std::filesystem::path PathFromNarrow(const std::string& narrow);
std::string NarrowFromPath(const std::filesystem::path& path);

// A name the system handed the program: an argument or a directory entry. A Windows name that
// is not valid UTF-16 has no narrow form; it is then not `usable`, and `text` only shows it
// (U+FFFD in place of what cannot be shown). Such a text must never be opened: it may name
// another file.
struct StName {
  std::string text;
  bool usable = true;
};

// The entries of a directory in listing order, without "." and "..". A failure of the listing
// itself leaves as std::filesystem::filesystem_error.
std::vector<StName> ListDirectory(const std::string& directory);

// Whether the path names a regular file, following links; false when nothing is there (a
// dangling link included). Another failure leaves as std::filesystem::filesystem_error.
bool IsRegularFile(const std::string& path);

// Memory for large buffers that live as long as a conversion: on systems that offer large pages,
// in pages of 2 MiB where the system grants them, so that filling it costs far fewer page faults.
// The contents are unset. Release takes the same size.
void* AllocateLarge(std::size_t bytes);
void ReleaseLarge(void* memory, std::size_t bytes) noexcept;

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
    return static_cast<T*>(AllocateLarge(count * sizeof(T)));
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

// Reads the whole file into `bytes`, in as few reads as the system allows; false when it cannot
// be opened or read to its end.
bool ReadWholeFile(const std::string& path, UnsetBytes& bytes);

// Writes the bytes to a temporary file in the target's directory and renames it over the target.
// On any failure the temporary file is removed, an existing target is left as it was, and the
// result is false.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// A file written in pieces that appears at its path only complete. The bytes go to a temporary
// file beside the target, and Commit syncs it and renames it over whatever stands at the path, as
// WriteFileAtomically does. Until a commit succeeds the target is left as it was; a file that is
// never committed, or whose commit fails, is removed. A failed open or write makes every later
// call a no-op and Commit fail, so that a writer may go on appending and look once at the end.
class CAtomicFile {
 public:
  explicit CAtomicFile(const std::string& path);
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Whether the file is open and every write so far succeeded.
  bool Good() const;
  // Appends the bytes at the end of the file.
  void Append(std::span<const std::uint8_t> bytes);
  // Overwrites bytes appended before, at an offset from the start of the file.
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Syncs the file and renames it over the target; false when anything failed.
  bool Commit();

 private:
  struct StState;
  std::unique_ptr<StState> state_;
};

// Writes console text, UTF-8, to standard output or standard error. A Windows console window is
// handed UTF-16, so that every name shows as the user sees it elsewhere; pipes and files get the
// bytes as they are.
void WriteConsoleText(std::FILE* stream, std::string_view text);

// Keeps a console window open until a key is pressed (never waits when no one can press one).
void PauseForKey();

}  // namespace platform
