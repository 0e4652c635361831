#pragma once

#include <cstdint>
#include <filesystem>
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

// Keeps a console window open until a key is pressed (never waits when no one can press one).
void PauseForKey();

}  // namespace platform
