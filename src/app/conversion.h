#pragma once

#include <optional>
#include <string>

#include "core/conversion.h"
#include "format/console.h"
#include "platform/platform.h"

// The output beside an input: the first ".qvr" of the file name becomes "_reformat.qvr"; a name
// without one gets "_reformat.qvr" appended. Directory names are never touched, so the output
// never lands elsewhere and never equals the input.
std::string OutputPathFor(const std::string& inputPath);

// What becomes of a converted file's document once its output is written.
enum class DocumentEnd {
  kReleased,
  // The process ends soon after, without another conversion: the system takes back the
  // document's memory at once, where releasing it would walk every tag of its tree.
  kLeftToProcessEnd,
};

// Reads an input file whole. When it cannot, the reason worded for users: "no such file", "is a
// folder, not a file", or "cannot be read: " and the system's words ("Permission denied").
std::optional<std::string> ReadInputFile(const std::string& path, FileImage& image);
// Opens an input to be read a piece at a time; why it cannot be, in the same words.
std::optional<std::string> OpenInputFile(const std::string& path, platform::CInputFile& file);

// Loads, converts and writes one file. A failure to read, decode or encode leaves as an
// exception; an output that cannot be written reports kFailed after the writer's line, with the
// reason in `writeFailure` when one is given.
FileOutcome ConvertFile(const std::string& path, CConsole& console,
                        DocumentEnd documentEnd = DocumentEnd::kReleased,
                        std::string* writeFailure = nullptr);
