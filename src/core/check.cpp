#include "core/check.h"

#include <algorithm>
#include <map>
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

CComparingSink::CComparingSink(std::span<const std::uint8_t> image) : image_(image) {}

void CComparingSink::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::uint64_t page = offset / kPageBytes;
    const std::uint64_t inPage = offset - page * kPageBytes;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kPageBytes - inPage));
    auto kept = differing_.find(page);
    if (kept == differing_.end()) {
      const bool inImage = offset <= image_.size() && length <= image_.size() - offset;
      if (inImage && std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
                                image_.begin() + static_cast<std::ptrdiff_t>(offset))) {
        offset += length;
        bytes = bytes.subspan(length);
        continue;
      }
      // The page's bytes so far are the image's (every write to it matched): start from those.
      std::vector<std::uint8_t> copy(static_cast<std::size_t>(kPageBytes), 0);
      const std::uint64_t start = page * kPageBytes;
      if (start < image_.size()) {
        const auto shared =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, image_.size() - start));
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(start), shared, copy.begin());
      }
      kept = differing_.emplace(page, std::move(copy)).first;
    }
    std::copy_n(bytes.begin(), length, kept->second.begin() + static_cast<std::ptrdiff_t>(inPage));
    offset += length;
    bytes = bytes.subspan(length);
  }
}

bool CComparingSink::Equal() const {
  if (size_ != image_.size()) {
    return false;
  }
  for (const auto& [page, bytes] : differing_) {
    const std::uint64_t start = page * kPageBytes;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, size_ - start));
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
                    image_.begin() + static_cast<std::ptrdiff_t>(start))) {
      return false;
    }
  }
  return true;
}

Payload CComparingSink::Bytes() const {
  Payload bytes(static_cast<std::size_t>(size_), 0);
  std::copy_n(image_.begin(),
              static_cast<std::size_t>(std::min<std::uint64_t>(size_, image_.size())),
              bytes.begin());
  for (const auto& [page, kept] : differing_) {
    const std::uint64_t start = page * kPageBytes;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPageBytes, size_ - start));
    std::copy_n(kept.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return bytes;
}

namespace {

// A tag of a file's tree as read, in pre-order: where it starts and how many bytes of its own
// (its header and payload, up to its first child) it has.
struct StOwnPart {
  std::uint64_t start;
  std::uint64_t length;
  std::uint32_t eType;
};

void CollectOwnParts(const CGameCloth& document, const StTag& tag, std::vector<StOwnPart>& parts) {
  const bool counted = tag.eType == kTagRoot || IsContainerType(tag.eType);
  const CGameCloth::StHeaderWords header = document.HeaderOf(tag);
  parts.push_back(StOwnPart{tag.FilePosition(),
                            counted && !tag.Children().empty() ? header.sSize : header.sTotalSize,
                            tag.eType});
  for (const StTag& child : tag.Children()) {
    CollectOwnParts(document, child, parts);
  }
}

// The tags of an image in pre-order, or none when its headers do not read.
std::vector<StOwnPart> OwnPartsOf(std::span<const std::uint8_t> image, const StLimits& limits) {
  CConsole quiet(CConsole::Mode::kDiscard);
  CGameCloth headers(image, quiet, limits);
  std::vector<StOwnPart> parts;
  try {
    headers.ReadHeaders();
  } catch (...) {
    return parts;
  }
  CollectOwnParts(headers, *headers.rootTag, parts);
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
      if ((at < kTotalSizeWord || at >= kTotalSizeWord + sizeof(std::uint32_t)) &&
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

// The same, comparing the bytes with the file's as they are encoded: only where they differ are
// they kept, and the whole encoding is put together only to place a difference. A file in the
// converter's own form then costs its check no more than its image and records.
StVersion2Reading CompareEncoding(StClothFile& file, CConsole& console) {
  StVersion2Reading reading;
  const std::span<const std::uint8_t> image = file.fileImage;
  CComparingSink compared(image);
  EncodeClothToSink(file.document, compared, console);
  if (!compared.Equal()) {
    const Payload encoded = compared.Bytes();
    PlaceDifference(image, encoded, file.limits, reading);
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
  return CheckLentImage(displayPath, image, console, limits);
}

StImageCheck CheckLentImage(const std::string& displayPath, FileImage& image, CConsole& console,
                            const StLimits& limits) {
  StImageCheck check;
  StClothFile file = FileOf(displayPath, std::move(image), limits);
  const CLentImage giveBack(file.fileImage, image);
  try {
    file.LoadHeaders(console);
    check.version = file.document->formatVersion;
    if (check.version == 2) {
      file.document->DecodeVersion2Payloads();
      check.version2 = CompareEncoding(file, console);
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
