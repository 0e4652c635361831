#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

// What differs between Windows and POSIX systems. Paths are narrow strings throughout: on
// Windows in the ANSI code page, elsewhere the bytes the file system uses.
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

// Memory for large buffers that live as long as a conversion: on systems that offer large pages,
// in pages of 2 MiB where the system grants them, so that filling it costs far fewer page faults.
// The contents are unset. Release takes the same size.
void* AllocateLarge(std::size_t bytes);
void ReleaseLarge(void* memory, std::size_t bytes) noexcept;

// Keeps a console window open until a key is pressed (never waits when no one can press one).
void PauseForKey();

}  // namespace platform
