#include "app/conversion.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "format/layout.h"
#include "format/tag_types.h"
#include "platform/platform.h"
#include "writer/cloth_writer.h"

namespace {

constexpr const char* kAlreadyFormatted = "\n{QVR Conv} File is already formatted.\n";

// Decodes the file image and tells whether it needs converting. A file whose headers hold a tag
// that only version-2 files have is one, even when its payloads do not decode with the version-1
// layouts: such a failure means "already formatted", not "broken".
bool DecodeVersion1(StClothFile& file, CConsole& console) {
  try {
    file.LoadImage(console);
  } catch (...) {
    if (file.document != nullptr && file.document->formatVersion == 2) {
      return false;
    }
    throw;
  }
  return file.document->formatVersion != 2;
}

// Keeps the document alive to the end of the process. Under the sanitizers it is released as
// always, so that their leak check still accounts for every allocation.
void LeaveToProcessEnd(std::shared_ptr<CGameCloth> document) {
#ifdef QVR_PLAIN_ALLOCATION
  document.reset();
#else
  static auto* const kept = new std::vector<std::shared_ptr<CGameCloth>>();
  kept->push_back(std::move(document));
#endif
}

StClothFile FileOf(const std::string& displayPath, std::span<const std::uint8_t> image,
                   const StLimits& limits) {
  StClothFile file;
  file.path = displayPath;
  file.fileImage.assign(image.begin(), image.end());
  file.limits = limits;
  return file;
}

}  // namespace

std::string ReplaceFirst(const std::string& text, const std::string& pattern,
                         const std::string& replacement) {
  std::string copy = text;
  const std::size_t found = copy.find(pattern);
  if (found != std::string::npos) {
    copy.replace(found, pattern.size(), replacement);
  }
  return copy;
}

std::string OutputPathFor(const std::string& inputPath) {
  std::size_t nameStart = 0;
  for (std::size_t i = inputPath.size(); i > 0; --i) {
    if (platform::IsPathSeparator(inputPath[i - 1])) {
      nameStart = i;
      break;
    }
  }
  const std::string directory = inputPath.substr(0, nameStart);
  const std::string name = inputPath.substr(nameStart);
  const std::string renamed = ReplaceFirst(name, ".qvr", "_reformat.qvr");
  return directory + (renamed == name ? name + "_reformat.qvr" : renamed);
}

StConversion ConvertImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                          CConsole& console, const StLimits& limits) {
  StConversion conversion = DecodeAndEncodeImage(displayPath, image, console, limits);
  if (conversion.outcome == FileOutcome::kAlreadyFormatted) {
    console.Out(kAlreadyFormatted);
  }
  return conversion;
}

StConversion DecodeAndEncodeImage(const std::string& displayPath,
                                  std::span<const std::uint8_t> image, CConsole& console,
                                  const StLimits& limits) {
  StClothFile file = FileOf(displayPath, image, limits);
  if (!DecodeVersion1(file, console)) {
    return StConversion{FileOutcome::kAlreadyFormatted, {}};
  }
  return StConversion{FileOutcome::kConverted, EncodeClothFile(file.document, console)};
}

namespace {

// A tag of a file's tree as read, in pre-order: where it starts and how many bytes of its own
// (its header and payload, up to its first child) it has.
struct StOwnPart {
  std::uint64_t start;
  std::uint64_t length;
  std::uint32_t eType;
};

void CollectOwnParts(const StTag& tag, std::vector<StOwnPart>& parts) {
  const bool counted = tag.eType == kTagRoot || IsContainerType(tag.eType);
  parts.push_back(StOwnPart{
      tag.filePosition, counted && !tag.children.empty() ? tag.sSize : tag.sTotalSize, tag.eType});
  for (const auto& child : tag.children) {
    CollectOwnParts(*child, parts);
  }
}

// The tags of an image in pre-order, or none when its headers do not read.
std::vector<StOwnPart> OwnPartsOf(std::span<const std::uint8_t> image, const StLimits& limits) {
  CConsole quiet(CConsole::Mode::kCapture);
  CGameCloth headers(image, quiet, limits);
  std::vector<StOwnPart> parts;
  try {
    headers.ReadHeaders();
  } catch (...) {
    return parts;
  }
  CollectOwnParts(*headers.rootTag, parts);
  return parts;
}

// Where two files first differ, tag by tag: a difference in one tag's size shows in the total
// size of every tag around it, which come first in the file, so the total sizes are passed over
// and the difference is placed in the first tag whose own bytes differ.
void PlaceDifference(std::span<const std::uint8_t> file, std::span<const std::uint8_t> encoded,
                     const StLimits& limits, StVersion2Reading& reading) {
  const std::vector<StOwnPart> fileParts = OwnPartsOf(file, limits);
  const std::vector<StOwnPart> encodedParts = OwnPartsOf(encoded, limits);
  for (std::size_t i = 0; i < fileParts.size() && i < encodedParts.size(); ++i) {
    const StOwnPart& mine = fileParts[i];
    const StOwnPart& theirs = encodedParts[i];
    const std::uint64_t common = std::min(
        {mine.length, theirs.length, file.size() - mine.start, encoded.size() - theirs.start});
    for (std::uint64_t at = 0; at < common; ++at) {
      if ((at < kTotalSizeWord || at >= kTotalSizeWord + 4) &&
          file[mine.start + at] != encoded[theirs.start + at]) {
        reading.differenceOffset = mine.start + at;
        reading.differenceTagType = mine.eType;
        return;
      }
    }
    if (mine.length != theirs.length || mine.eType != theirs.eType) {
      reading.differenceOffset = mine.start + common;
      reading.differenceTagType = mine.eType;
      return;
    }
  }
  // The trees differ after the tags they share (or one does not read): the first byte that
  // differs, in the innermost tag of the file there.
  const std::size_t shared = std::min(file.size(), encoded.size());
  const auto offset = static_cast<std::uint64_t>(
      std::mismatch(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(shared),
                    encoded.begin())
          .first -
      file.begin());
  reading.differenceOffset = offset;
  const std::uint64_t inside = std::min<std::uint64_t>(offset, file.empty() ? 0 : file.size() - 1);
  reading.differenceTagType = kTagRoot;
  for (const StOwnPart& part : fileParts) {
    if (inside >= part.start && inside - part.start < part.length) {
      reading.differenceTagType = part.eType;
    }
  }
}

StVersion2Reading EncodeAgain(StClothFile& file, CConsole& console) {
  StVersion2Reading reading;
  reading.encoded = EncodeClothFile(file.document, console);
  const std::span<const std::uint8_t> image = file.fileImage;
  if (!std::equal(image.begin(), image.end(), reading.encoded.begin(), reading.encoded.end())) {
    PlaceDifference(image, reading.encoded, file.limits, reading);
  }
  return reading;
}

}  // namespace

StVersion2Reading ReadVersion2Image(const std::string& displayPath,
                                    std::span<const std::uint8_t> image, CConsole& console,
                                    const StLimits& limits) {
  StClothFile file = FileOf(displayPath, image, limits);
  file.LoadVersion2(console);
  return EncodeAgain(file, console);
}

StImageCheck CheckImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                        CConsole& console, const StLimits& limits) {
  StImageCheck check;
  StClothFile file = FileOf(displayPath, image, limits);
  try {
    file.LoadHeaders(console);
    check.version = file.document->formatVersion;
    if (check.version == 2) {
      file.document->DecodeVersion2Payloads();
      check.version2 = EncodeAgain(file, console);
    } else {
      file.document->DecodePayloads();
      EncodeClothFile(file.document, console);
    }
  } catch (...) {
    check.failure = std::current_exception();
    // A tree that does not read to its end is of version 2 when it showed a tag of version 2.
    if (check.version == 0 && file.document != nullptr && file.document->Version2TagRead()) {
      check.version = 2;
    }
  }
  return check;
}

FileOutcome ConvertFile(const std::string& path, CConsole& console, DocumentEnd documentEnd) {
  StClothFile file;
  file.path = path;
  // Read through the platform, which reaches every name and length the file system holds.
  if (!platform::ReadWholeFile(path, file.fileImage)) {
    throw std::runtime_error("the file cannot be read");
  }
  if (!DecodeVersion1(file, console)) {
    console.Out(kAlreadyFormatted);
    return FileOutcome::kAlreadyFormatted;
  }
  const std::string outputPath = OutputPathFor(path);
  if (!WriteClothFile(outputPath, file.document, console)) {
    return FileOutcome::kFailed;
  }
  console.Out(Format("\n{QVR Conv} File reformat saved to '%s\n'", outputPath.c_str()));
  if (documentEnd == DocumentEnd::kLeftToProcessEnd) {
    LeaveToProcessEnd(std::move(file.document));
  }
  return FileOutcome::kConverted;
}
