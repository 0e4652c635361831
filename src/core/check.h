#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/carried_over.h"
#include "document/cloth_file.h"
#include "encoding/output_sink.h"
#include "encoding/payload.h"
#include "format/console.h"
#include "format/limits.h"

// Checking a file in memory: whether a version-1 file converts, and whether a version-2 file reads
// back into records that encode to its own bytes.

// A stream of output bytes compared with an image as they arrive, size words patched later
// included: only the pages of the output where the two differ are kept, so that an encoding
// equal to the image is never held whole.
class CComparingSink final : public COutputSink {
 public:
  explicit CComparingSink(std::span<const std::uint8_t> image);

  void Append(std::span<const std::uint8_t> bytes) override {
    Write(size_, bytes);
    size_ += bytes.size();
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    Write(offset, bytes);
  }

  // Whether the bytes, as they stand once every write is done, are the image's.
  bool Equal() const;
  // The bytes as they stand.
  Payload Bytes() const;

 private:
  static constexpr std::uint64_t kPageBytes = 1u << 20;
  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> image_;
  std::uint64_t size_ = 0;
  std::map<std::uint64_t, std::vector<std::uint8_t>> differing_;  // kept pages by number
};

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

// Reads the image (taken over) as a version-2 file, whatever tags it holds, and encodes its
// records again. A failure to read it leaves as an exception, as a conversion's does.
StVersion2Reading ReadVersion2Image(const std::string& displayPath, FileImage image,
                                    CConsole& console, const StLimits& limits = {});
// The same over a copy of the bytes.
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
  // For a version-1 file that converts: the tags its output holds as bare headers, the reads
  // past a tag's end.
  StConversionNotes notes;
};
// Checks the image, taken over. A version-1 file is encoded into a sink that keeps nothing, so
// that it costs what its conversion costs; a version-2 file is encoded again into a sink that
// compares it with its own bytes (`encoded` is then left empty).
StImageCheck CheckImage(const std::string& displayPath, FileImage image, CConsole& console,
                        const StLimits& limits = {});
// The same over a copy of the bytes.
StImageCheck CheckImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                        CConsole& console, const StLimits& limits = {});
