#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/console.h"
#include "platform/platform.h"
#include "tool/batch.h"

// The `qvr` program: inspects, checks and converts the cloth files it is given. Each command
// returns the exit status: 0 when nothing failed, 1 when a file failed, 2 for a usage error.
constexpr int kUsageError = 2;

struct StConvertOptions {
  StSelection selection;
  unsigned jobs = 1;
  bool dryRun = false;
  bool verbose = false;
  bool json = false;  // one JSON object a file (JSON Lines), then a summary
  bool progress = false;  // a progress line on standard error for batches that take a while
  bool progressSharesScreen = false;  // standard output goes to the same terminal
};

int RunQvr(int argc, const char* const* argv, CConsole& console);

struct StInfoOptions {
  bool json = false;
  int depth = -1;  // the tree down to this depth, or the whole tree
  bool summaryOnly = false;
};

int RunInfo(const std::string& path, const StInfoOptions& options, CConsole& console);
struct StCheckOptions {
  StSelection selection;  // its outputs are not used: a check writes nothing
  unsigned jobs = 1;
  bool json = false;  // one JSON object a file (JSON Lines), then a summary
};

int RunCheck(const StCheckOptions& options, CConsole& console);
int RunConvert(const StConvertOptions& options, CConsole& console);
