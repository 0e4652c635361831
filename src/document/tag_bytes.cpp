/*
 * Hands out a tag's texts and lists as views into its own bytes, copying nothing, so they last
 * only as long as those bytes.
 */
#include "document/tag_bytes.h"

#include <cstring>
#include <string>

#include "format/checked.h"

void CTagBytes::ThrowEnds(const char* part) {
  throw CFormatError(std::string("the ") + part + " runs past the end of the tag",
                     CFormatError::Kind::kTagEnds, part);
}

std::string_view CTagBytes::Text(const StTextField& field) const {
  // One byte is the least a text needs: its zero.
  Require(field.offset, 1, field.name);
  const std::uint8_t* start = bytes_.data() + field.offset;
  const auto length = static_cast<std::size_t>(bytes_.size() - field.offset);
  const void* zero = std::memchr(start, 0, length);
  if (zero == nullptr) {
    ThrowEnds(field.name);
  }
  return std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start));
}

std::span<const std::uint8_t> CTagBytes::List(std::uint64_t count, const StList& list) {
  // The count is checked against the bytes left before anything is sized from it.
  const std::uint64_t left = Remaining();
  // Dividing avoids a product that could wrap: with 10 bytes left and 4-byte entries, 10 / 4 = 2,
  // so a count of 3 fails.
  if (list.entrySize != 0 && count > left / list.entrySize) {
    ThrowEnds(list.name);
  }
  // A count of 0 passes the test above even from a position beyond the end, where subspan would be
  // undefined.
  if (position_ > bytes_.size()) {
    ThrowEnds(list.name);
  }
  const auto length = static_cast<std::size_t>(count * list.entrySize);
  const std::span<const std::uint8_t> entries =
      bytes_.subspan(static_cast<std::size_t>(position_), length);
  position_ += length;
  return entries;
}
