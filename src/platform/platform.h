#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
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

// Reads the whole file into `bytes`; false when it cannot be opened or read to its end.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// Writes the bytes to a temporary file in the target's directory and renames it over the target.
// On any failure the temporary file is removed, an existing target is left as it was, and the
// result is false.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Keeps a console window open until a key is pressed (never waits when no one can press one).
void PauseForKey();

}  // namespace platform
