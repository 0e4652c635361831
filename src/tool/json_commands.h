#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/reason.h"
#include "document/cloth_file.h"
#include "format/console.h"
#include "json/json_diff.h"
#include "json/json_source.h"

// The commands over the JSON form of a file (docs/json-format.md). dump and build exit with 0
// when they wrote, 1 when a file failed, 2 for a usage error; diff as diff does: 0 equal,
// 1 different, 2 when a file cannot be read.

// The file's JSON form, to the output file or else to standard output.
int RunDump(const std::string& path, const std::optional<std::string>& output, CConsole& console);
// The version-2 file the JSON document describes.
int RunBuild(const std::string& path, const std::string& output, CConsole& console);
int RunDiff(const std::string& a, const std::string& b, bool json, CConsole& console);

// A difference's values are cut past this many characters on a line, and in JSON.
inline constexpr std::size_t kDiffTextValueLength = 80;
inline constexpr std::size_t kDiffJsonValueLength = 1000;

// The JSON source of a file's image (taken over); none, with why in `failure`, for a file that
// does not read or convert.
std::unique_ptr<qvrjson::CJsonSource> SourceOf(const std::string& path, FileImage image,
                                               StReason& failure);

// The differences of two files' JSON forms, in document order. The form is described from a
// file's version-2 bytes, so two files with the same ones are equal without a walk.
std::vector<qvrjson::StDifference> PairDifferences(const qvrjson::CJsonSource& a,
                                                   const qvrjson::CJsonSource& b,
                                                   std::size_t valueLength);

// Why a path cannot take an output file: empty, or a folder stands there; empty when it can.
std::string OutputFileProblem(const std::string& path);
