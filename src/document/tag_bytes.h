#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "format/tag_layouts.h"

// The own bytes of one tag of a version-2 file (its header and payload, up to its first child),
// as the version-2 decoders read them by the declared layouts. Every read is checked against the
// tag's end, not just the file's: a read beyond it fails naming the field or list it was for, and
// nothing of a tag is ever taken from the tag after it.
class CTagBytes {
 public:
  explicit CTagBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t Size() const { return bytes_.size(); }

  template <typename T>
  T Get(const StField<T>& field) const {
    Require(field.offset, sizeof(T), field.name);
    const std::uint8_t* at = bytes_.data() + field.offset;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    }
    return static_cast<T>(value);
  }
  // The text up to its zero byte, which must lie inside the tag.
  std::string_view Text(const StTextField& field) const;

  // Lists are read one after another from a position.
  void SeekTo(std::uint64_t offset) { position_ = offset; }
  std::uint64_t Position() const { return position_; }
  // The next `count` entries of the list, seen in place, and the position past them.
  std::span<const std::uint8_t> List(std::uint64_t count, const StList& list);
  // The list that a count field counts, from an offset.
  std::span<const std::uint8_t> ListCountedBy(const U32Field& count, std::uint64_t offset,
                                              const StList& list) {
    const std::uint32_t entries = Get(count);
    SeekTo(offset);
    return List(entries, list);
  }
  // Bytes from the position to the tag's end (0 when the position lies beyond it).
  std::uint64_t Remaining() const {
    return position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  }

 private:
  void Require(std::uint64_t offset, std::uint64_t length, const char* part) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) {
      ThrowEnds(part);
    }
  }
  [[noreturn]] static void ThrowEnds(const char* part);

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};
