#pragma once

#include <string>

#include "core/conversion.h"
#include "format/console.h"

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

// Loads, converts and writes one file. A failure to decode or encode leaves as an exception;
// an output that cannot be written reports kFailed after the writer's line.
FileOutcome ConvertFile(const std::string& path, CConsole& console,
                        DocumentEnd documentEnd = DocumentEnd::kReleased);
