#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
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

// A name the system handed the program: an argument or a directory entry. A Windows name that
// is not valid UTF-16 has no narrow form; it is then not `usable`, and `text` only shows it
// (U+FFFD in place of what cannot be shown). Such a text must never be opened: it may name
// another file.
struct StName {
  std::string text;
  bool usable = true;
};

// An entry of a directory as the listing gives it. `folder`: the entry is a folder itself, not a
// link to one, so that a walk into such entries never goes in a circle.
struct StEntry {
  StName name;
  bool folder = false;
};

// The entries of a directory in listing order, without "." and "..". A failure of the listing
// itself leaves as std::filesystem::filesystem_error.
std::vector<StEntry> ListDirectory(const std::string& directory);

// Whether the path names a regular file, following links; false when nothing is there (a
// dangling link included). Another failure leaves as std::filesystem::filesystem_error.
bool IsRegularFile(const std::string& path);

// What stands at a path, links followed.
enum class PathKind {
  kMissing,  // nothing, a dangling link included
  kFile,
  kFolder,
  kOther,    // a device, a pipe, a socket
  kUnknown,  // the system would not say (no permission to look, a loop of links)
};
struct StPathStatus {
  PathKind kind = PathKind::kMissing;
  std::uint64_t bytes = 0;  // of a file
};
StPathStatus StatusOf(const std::string& path);

// Makes a folder and the folders above it that are missing; false, with the system's words for
// why in `failure`, when it cannot.
bool MakeFolders(const std::string& folder, std::string& failure);

// A key equal for two spellings of one path: absolute and normal, and on Windows, whose file
// names match in any case, in one case. Links are not resolved.
std::string PathIdentity(const std::string& path);

// Whether both paths name one existing file, links followed (two names of a hard-linked file
// too); false when either is missing or the system would not say.
bool SameFile(const std::string& first, const std::string& second);

// Reads the whole file into `bytes`, in as few reads as the system allows; false when it cannot
// be opened or read to its end, with the system's words for why in `failure` when one is given.
bool ReadWholeFile(const std::string& path, UnsetBytes& bytes, std::string* failure = nullptr);

// A file read from its start a piece at a time, for text too large to be held whole.
class CInputFile {
 public:
  CInputFile() = default;
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // Opens a file (not a folder) to read; false with the system's words for why in `failure`.
  bool Open(const std::string& path, std::string& failure);
  // Reads up to `buffer.size()` bytes: how many, 0 at the end of the file; none on a failure,
  // with the system's words for why in `failure`.
  std::optional<std::size_t> Read(std::span<char> buffer, std::string& failure);
  // The file's size when it was opened.
  std::uint64_t Size() const { return size_; }

 private:
  std::intptr_t handle_ = -1;  // the descriptor, or the Windows handle
  std::uint64_t size_ = 0;
};

// A device, a pipe or a socket named as an output, written into as a stream from its start, as
// cp and dd write one: it is never replaced, and no temporary file is made beside it. A file
// that stands at the path when it is opened is refused, so that no file is written in place.
class COutputStreamFile {
 public:
  COutputStreamFile() = default;
  ~COutputStreamFile();
  COutputStreamFile(const COutputStreamFile&) = delete;
  COutputStreamFile& operator=(const COutputStreamFile&) = delete;

  // False, with the system's words for why in `failure`, when it cannot be opened.
  bool Open(const std::string& path, std::string& failure);
  // The same for one of the process's standard streams (StandardStreamAt): the bytes go where
  // that stream goes, from where it stands.
  bool OpenStandardStream(int stream, std::string& failure);
  // Writes all of the bytes; false, with the system's words for why, when it cannot.
  bool Write(std::span<const std::uint8_t> bytes, std::string& failure);
  // Closes it; false when the last of the bytes could not be written.
  bool Close(std::string& failure);
  // Whether, while open, it writes into the very file that `stream` writes into (standard
  // output named as /dev/stdout, a FIFO that standard output goes to): text written to that
  // stream would then land among its bytes.
  bool WritesInto(std::FILE* stream) const;

 private:
  std::intptr_t handle_ = -1;  // the descriptor, or the Windows handle
};

// The standard stream (1, standard output; 2, standard error) that writes into the very file a
// path names (/dev/stdout, /proc/self/fd/1, or the file standard output was sent to), or none.
// An output named so is written into that stream as a stream, whatever the file is: replacing
// the name would replace the link /dev/stdout itself, and the file would not get the bytes.
// (Windows names no stream by a path but CON, a device written into as such.)
std::optional<int> StandardStreamAt(const std::string& path);

// Writes the bytes through a CAtomicFile: on any failure nothing is left behind, an existing
// target is left as it was, and the result is false (the reason in `failure`, when given).
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* failure = nullptr);

// How a CAtomicFile's bytes wait for their commit.
enum class TemporaryName {
  // Linux: in a file without a name (O_TMPFILE), linked in only once complete, so that no end
  // of the process, SIGKILL or a power cut included, can leave it behind. Where the file system
  // has no such files, and on other systems, as kNamed.
  kUnnamedWherePossible,
  // In a named file beside the target, removed by the destructor and, on POSIX systems, by the
  // signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT); on Windows
  // it is deleted on close until the commit. Tests choose it to try that removal.
  kNamed,
};

// A file written in pieces that appears at its path only complete. The bytes go to a temporary
// file beside the target, and Commit syncs it and renames it over whatever stands at the path
// (a link there is replaced, never followed). Until a commit succeeds the target is left as it
// was; nothing temporary outlives the object or the process. A failed open or write makes every
// later call a no-op and Commit fail, so that a writer may go on appending and look once at the
// end; Failure() then says why.
class CAtomicFile {
 public:
  explicit CAtomicFile(const std::string& path,
                       TemporaryName naming = TemporaryName::kUnnamedWherePossible);
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Whether the file is open and every write so far succeeded.
  bool Good() const;
  // Why the file could not be written, in the system's words ("No space left on device"), once
  // something failed; empty before.
  const std::string& Failure() const;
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

// The machine's physical memory in bytes, or 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

// Writes console text, UTF-8, to standard output or standard error. A Windows console window is
// handed UTF-16, so that every name shows as the user sees it elsewhere; pipes and files get the
// bytes as they are.
void WriteConsoleText(std::FILE* stream, std::string_view text);

// Writes the stream's bytes as they are: on Windows a stream opened as text writes '\n' as
// CR LF, which a document written to a pipe or a file must not gain. Elsewhere nothing changes.
void WriteStreamAsBinary(std::FILE* stream);

// Called first by each program: a write beyond the process's file size limit then fails with the
// system's reason ("File too large"), which the program reports, instead of ending the process
// without a word (POSIX; nothing to do elsewhere).
void ReportFileSizeLimitAsFailure();

// Keeps a console window open until a key is pressed. It waits only when standard input and
// standard output are both the console (so never for a pipe, a file or a script); on POSIX
// systems also only in the foreground of the terminal.
void PauseForKey();

}  // namespace platform
