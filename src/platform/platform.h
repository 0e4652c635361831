#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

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
