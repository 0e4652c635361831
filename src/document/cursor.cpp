/*
 * Holds the cursor's failures and its reading of zero-ended text. A failure names the field or
 * list when reads are bounded by the tag, and otherwise reports the breach of the file's bounds.
 * Text is returned as a view into the image, and reading it never moves the position.
 */
#include "document/cursor.h"

#include <cstring>

#include "format/checked.h"

namespace {

[[noreturn]] void ThrowTagEnds(const char* part) {
  throw CFormatError(std::string("the ") + part + " runs past the end of the tag",
                     CFormatError::Kind::kTagEnds, part);
}

// A null data pointer means no zero byte was found, which keeps that case apart from an empty
// text: the bytes 41 42 00 give length 2, a leading 00 gives length 0 with a non-null pointer.
std::string_view TextUpToZero(const std::uint8_t* start, std::uint64_t length) {
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(length));
  if (zero == nullptr) {
    return std::string_view(nullptr, 0);
  }
  return std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start));
}

}  // namespace

void CCursor::ThrowOutside(std::uint64_t offset, std::uint64_t length) const {
  throw CFormatError("read of " + std::to_string(length) + " bytes at offset " +
                         std::to_string(offset) + " leaves a file image of " +
                         std::to_string(Size()) + " bytes",
                     CFormatError::Kind::kFileEnds);
}

void CCursor::ThrowFieldOutside(std::uint64_t offset, std::uint64_t length,
                                const char* part) const {
  if (boundedByTag_) {
    ThrowTagEnds(part);
  }
  ThrowOutside(offset, length);
}

void CCursor::ThrowListOutside(std::uint64_t count, const StList& list,
                               std::uint64_t entrySize) const {
  if (boundedByTag_) {
    ThrowTagEnds(list.name);
  }
  throw CFormatError("the " + std::string(list.name) + " of " + std::to_string(count) +
                     (count == 1 ? " entry of " : " entries of ") + std::to_string(entrySize) +
                     " bytes runs past the end of the file");
}

StVec4 CCursor::ReadVec4() {
  // One check covers all 16 bytes, so a vector cut short leaves the position before its first
  // word.
  const std::uint8_t* p = Take(16, "payload");
  return StVec4{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8), LoadU32(p + 12)};
}

std::string_view CCursor::ReadText(const StTextField& text) const {
  const std::uint64_t at = tagStart_ + text.offset;
  if (!boundedByTag_) {
    return ImageTextAt(at);
  }
  // Must come before the subtraction below: with the start beyond the bound, bound_ - at would
  // wrap to a huge length.
  if (!Holds(at, 1)) {
    ThrowTagEnds(text.name);
  }
  const std::string_view found = TextUpToZero(image_.data() + at, bound_ - at);
  if (found.data() == nullptr) {
    ThrowTagEnds(text.name);
  }
  return found;
}

std::string_view CCursor::ImageTextAt(std::uint64_t offset) const {
  // An offset equal to the size fails too, since even an empty text needs its zero byte.
  if (offset >= Size()) {
    ThrowOutside(offset, 1);
  }
  const std::string_view found = TextUpToZero(image_.data() + offset, Size() - offset);
  if (found.data() == nullptr) {
    throw CFormatError("text at offset " + std::to_string(offset) + " has no end in the file",
                       CFormatError::Kind::kFileEnds);
  }
  return found;
}
