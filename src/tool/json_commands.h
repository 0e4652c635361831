#pragma once

#include <optional>
#include <string>

#include "format/console.h"

// The commands over the JSON form of a file (docs/json-format.md). dump and build exit with 0
// when they wrote, 1 when a file failed, 2 for a usage error; diff as diff does: 0 equal,
// 1 different, 2 when a file cannot be read.

// The file's JSON form, to the output file or else to standard output.
int RunDump(const std::string& path, const std::optional<std::string>& output, CConsole& console);
// The version-2 file the JSON document describes.
int RunBuild(const std::string& path, const std::string& output, CConsole& console);
int RunDiff(const std::string& a, const std::string& b, bool json, CConsole& console);

// Why a path cannot take an output file: empty, or a folder stands there; empty when it can.
std::string OutputFileProblem(const std::string& path);
