#pragma once

#include <string>

#include "format/console.h"

// qvr diff of two folders: their cloth files paired by their paths below each folder, each pair
// compared as `qvr diff` compares two files (by their JSON forms, a version-1 file as its
// conversion). Exit status 0 when every pair is equal, 1 when one differs or a file is on one
// side only, 2 when a file cannot be read (which wins over 1).

struct StDiffOptions {
  std::string a;
  std::string b;
  bool json = false;       // one JSON object a file (JSON Lines), then a summary
  bool recursive = false;  // also the files of their subfolders
  unsigned jobs = 1;       // pairs compared at once
};

int RunFolderDiff(const StDiffOptions& options, CConsole& console);
