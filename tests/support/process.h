#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Test support: a built program run as users run it from a console, in a working directory of
// the test's choosing, without standard input and with its streams captured.
namespace qvrtest {

struct CapturedRun {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;  // the streams as written (text-mode streams on Windows write CR LF)
  std::string err;
};

// Runs `program` with `arguments` in `workingDirectory` through the system's command processor;
// the streams pass through files in `captureDirectory`. The paths never hold a double quote.
// With `oneStream`, standard error goes where standard output goes, and `out` holds both in the
// order they were written.
CapturedRun RunCaptured(const std::filesystem::path& program,
                        const std::vector<std::string>& arguments,
                        const std::filesystem::path& workingDirectory,
                        const std::filesystem::path& captureDirectory, bool oneStream = false);

// A program by the path the build gives it, as the system running the tests names it: under
// Wine, a Linux path is on drive Z:.
std::filesystem::path BuiltProgramPath(std::string path);

// A captured stream as lines: on Windows text-mode streams write '\n' as CR LF, which becomes
// '\n' again; elsewhere the text is as written.
std::string StreamText(const std::string& raw);

}  // namespace qvrtest
