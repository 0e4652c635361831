#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoding/payload.h"
#include "format/console.h"
#include "format/limits.h"

enum class FileOutcome { kConverted, kAlreadyFormatted, kFailed };

// A copy of the text with the first occurrence of the pattern replaced, if there is one.
std::string ReplaceFirst(const std::string& text, const std::string& pattern,
                         const std::string& replacement);

// The output beside an input: the first ".qvr" of the file name becomes "_reformat.qvr"; a name
// without one gets "_reformat.qvr" appended. Directory names are never touched, so the output
// never lands elsewhere and never equals the input.
std::string OutputPathFor(const std::string& inputPath);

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

// A version-2 file read into records and encoded again.
struct StVersion2Reading {
  Payload encoded;
  // Where the encoded bytes first differ from the file's, and the tag of the file there; none
  // when they are equal. A tag's total size is passed over (a size that changes inside it
  // changes it too): the place is the first byte of a tag's own part that differs, or where a
  // tag's own part or the tree ends when the other goes on.
  std::optional<std::uint64_t> differenceOffset;
  std::uint32_t differenceTagType = 0;
};

// Reads the image as a version-2 file, whatever tags it holds, and encodes its records again.
// A failure to read it leaves as an exception, as a conversion's does.
StVersion2Reading ReadVersion2Image(const std::string& displayPath,
                                    std::span<const std::uint8_t> image, CConsole& console,
                                    const StLimits& limits = {});

// What checking a file found: a version-1 file converts, a version-2 file reads back (and
// encodes to the same bytes or not), or the file fails in the version its tree showed.
struct StImageCheck {
  // 0 when the tree did not read far enough to tell (a tree that fails to read after a tag of
  // version 2 counts as version 2).
  std::uint32_t version = 0;
  std::exception_ptr failure;
  std::optional<StVersion2Reading> version2;  // for a version-2 file that reads
};
StImageCheck CheckImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                        CConsole& console, const StLimits& limits = {});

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
