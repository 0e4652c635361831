#pragma once

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "format/console.h"
#include "tool/commands.h"

// Test support: qvr's commands run in this process, both streams kept, and their reports read.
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

// Each line of a report (JSON Lines) read as its own JSON document.
inline std::vector<nlohmann::ordered_json> JsonLines(const std::string& text) {
  std::vector<nlohmann::ordered_json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(nlohmann::ordered_json::parse(line));
  }
  return objects;
}

}  // namespace qvrtest
