#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/carried_over.h"
#include "document/cloth_file.h"
#include "encoding/output_sink.h"
#include "encoding/payload.h"
#include "format/console.h"
#include "format/limits.h"

// The conversion of one file image in memory, with no file or console of its own: the programs
// and the web page each give it their input, their console and where the output goes.

enum class FileOutcome { kConverted, kAlreadyFormatted, kFailed };

// The word reports give an outcome: "converted", "already" or "failed".
const char* OutcomeWord(FileOutcome outcome);

// The driver's line for a file that needs no converting.
inline constexpr const char* kAlreadyFormattedLine = "\n{QVR Conv} File is already formatted.\n";

// A copy of the text with the first occurrence of the pattern replaced, if there is one.
std::string ReplaceFirst(const std::string& text, const std::string& pattern,
                         const std::string& replacement);

// The output's file name for an input's file name (no folder): the first ".qvr" becomes
// "_reformat.qvr"; a name without one gets "_reformat.qvr" appended.
std::string OutputNameFor(const std::string& fileName);

// Decodes the file's image and tells whether it needs converting. A file whose headers hold a
// tag that only version-2 files have does not, even when its payloads do not decode with the
// version-1 layouts: such a failure means "already formatted", not "broken". Every other failure
// leaves as an exception.
bool DecodeForConversion(StClothFile& file, CConsole& console);

struct StConversion {
  FileOutcome outcome = FileOutcome::kFailed;
  Payload output;  // the version-2 file, when converted
};

// The whole conversion of one file image in memory: console lines go to the console, the
// version-2 bytes come back. A failure leaves as an exception, as it does from ConvertFile.
StConversion ConvertImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                          CConsole& console, const StLimits& limits = {});

// The same conversion with the reader's and writer's lines only, none of the driver's.
StConversion DecodeAndEncodeImage(const std::string& displayPath,
                                  std::span<const std::uint8_t> image, CConsole& console,
                                  const StLimits& limits = {});

// The same again, taking the image over instead of copying it, and streaming the version-2 bytes
// into the sink as they are encoded: what a conversion holds at its peak is then the image, the
// document and a chunk of output. The sink is left untouched for a version-2 file. Given
// `notes`, it receives the notes of the file (the tags written as bare headers, the reads past a
// tag's end) before the first byte of output.
FileOutcome ConvertImageToSink(const std::string& displayPath, FileImage image, COutputSink& sink,
                               CConsole& console, const StLimits& limits = {},
                               StConversionNotes* notes = nullptr);
// The same, the image only lent: it comes back in `image` however the conversion ends, so that
// the next file can be read into the same room (a batch's worker keeps it).
FileOutcome ConvertLentImageToSink(const std::string& displayPath, FileImage& image,
                                   COutputSink& sink, CConsole& console,
                                   const StLimits& limits = {}, StConversionNotes* notes = nullptr);
