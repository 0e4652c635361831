#include "support/process.h"

#include <algorithm>
#include <cstdlib>

#include "support/scratch.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace qvrtest {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kChangeDirectory = "cd /d ";
constexpr const char* kNoInput = " <NUL";

std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}
#else
constexpr const char* kChangeDirectory = "cd ";
constexpr const char* kNoInput = " </dev/null";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}
#endif

}  // namespace

CapturedRun RunCaptured(const fs::path& program, const std::vector<std::string>& arguments,
                        const fs::path& workingDirectory, const fs::path& captureDirectory,
                        bool oneStream) {
  std::string command =
      kChangeDirectory + Quote(workingDirectory.string()) + " && " + Quote(program.string());
  for (const std::string& argument : arguments) {
    command += " " + Quote(argument);
  }
  const fs::path out = captureDirectory / "stdout.txt";
  const fs::path err = captureDirectory / "stderr.txt";
  command +=
      " >" + Quote(out.string()) + (oneStream ? " 2>&1" : " 2>" + Quote(err.string())) + kNoInput;
  int raw = std::system(command.c_str());
  CapturedRun run;
#ifdef _WIN32
  // Under Wine on a loaded machine the command processor now and then fails to start a program
  // that is there, and says so with its status for a missing command: try again.
  constexpr int kCommandNotStarted = 9009;
  for (int retry = 0; raw == kCommandNotStarted && retry < 2; ++retry) {
    raw = std::system(command.c_str());
  }
  run.status = raw;  // the command processor passes on the program's exit code
#else
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  run.out = ReadFileText(out);
  run.err = ReadFileText(err);
  return run;
}

fs::path BuiltProgramPath(std::string path) {
#ifdef _WIN32
  if (path.starts_with('/')) {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
#endif
  return fs::path(path);
}

std::string StreamText(const std::string& raw) {
#ifndef _WIN32
  return raw;
#else
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
      text += raw[i];
    }
  }
  return text;
#endif
}

}  // namespace qvrtest
