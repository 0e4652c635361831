#include "core/check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "document/cloth_document.h"
#include "format/layout.h"
#include "format/tag_types.h"
#include "writer/document_encoding.h"

namespace {

StClothFile FileOf(const std::string& displayPath, FileImage image, const StLimits& limits) {
  StClothFile file;
  file.path = displayPath;
  file.fileImage = std::move(image);
  file.limits = limits;
  return file;
}

}  // namespace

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

StVersion2Reading ReadVersion2Image(const std::string& displayPath, FileImage image,
                                    CConsole& console, const StLimits& limits) {
  StClothFile file = FileOf(displayPath, std::move(image), limits);
  file.LoadVersion2(console);
  return EncodeAgain(file, console);
}

StImageCheck CheckImage(const std::string& displayPath, FileImage image, CConsole& console,
                        const StLimits& limits) {
  StImageCheck check;
  StClothFile file = FileOf(displayPath, std::move(image), limits);
  try {
    file.LoadHeaders(console);
    check.version = file.document->formatVersion;
    if (check.version == 2) {
      file.document->DecodeVersion2Payloads();
      check.version2 = EncodeAgain(file, console);
    } else {
      file.document->DecodePayloads();
      StConversionNotes notes = NotesOf(*file.document);
      // A version-1 file converts when it encodes: its output is needed no further.
      CDiscardSink nowhere;
      EncodeClothToSink(file.document, nowhere, console);
      check.notes = std::move(notes);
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

StVersion2Reading ReadVersion2Image(const std::string& displayPath,
                                    std::span<const std::uint8_t> image, CConsole& console,
                                    const StLimits& limits) {
  return ReadVersion2Image(displayPath, FileImage(image.begin(), image.end()), console, limits);
}

StImageCheck CheckImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                        CConsole& console, const StLimits& limits) {
  return CheckImage(displayPath, FileImage(image.begin(), image.end()), console, limits);
}
