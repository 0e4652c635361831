#pragma once

#include <string>
#include <vector>

#include "format/console.h"
#include "tool/commands.h"

// Test support: qvr's commands run in this process, both streams kept.
namespace qvrtest {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

inline Ran Qvr(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"qvr"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  CConsole console(CConsole::Mode::kCapture);
  const int status = RunQvr(static_cast<int>(argv.size()), argv.data(), console);
  return Ran{status, console.CapturedOut(), console.CapturedErr()};
}

}  // namespace qvrtest
