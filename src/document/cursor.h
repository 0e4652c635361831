#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "format/tag_layouts.h"
#include "format/values.h"

// The one read position over a file image. Every read is checked against the end of the image;
// a read that would leave it throws CFormatError and leaves the position where it was.
class CCursor {
 public:
  explicit CCursor(std::span<const std::uint8_t> image) : image_(image) {}

  std::uint64_t Position() const { return position_; }
  std::uint64_t Size() const { return image_.size(); }
  // Bytes from the position to the end of the image (0 when the position lies beyond it).
  std::uint64_t Remaining() const { return position_ < Size() ? Size() - position_ : 0; }

  // Any position may be set; the next read checks it.
  void SeekTo(std::uint64_t offset) { position_ = offset; }
  void Skip(std::uint64_t count) { position_ += count; }

  // The tag being decoded. Layouts count offsets from a tag's first byte, so the decoders seek
  // and read relative to it; entering a tag places the position at the start of its payload.
  void EnterTag(std::uint64_t tagStart) {
    tagStart_ = tagStart;
    position_ = tagStart + kTagHeaderSize;
  }
  std::uint64_t TagStart() const { return tagStart_; }
  void SeekInTag(std::uint64_t offset) { position_ = tagStart_ + offset; }
  std::uint32_t U32InTag(std::uint64_t offset) const { return U32At(tagStart_ + offset); }
  // A word of the tag's declared layout.
  template <typename T>
  T Field(const StField<T>& field) const {
    static_assert(sizeof(T) == 4);
    return static_cast<T>(U32At(tagStart_ + field.offset));
  }
  std::string_view TextViewInTag(std::uint64_t offset) const {
    return TextViewAt(tagStart_ + offset);
  }
  bool HoldsInTag(std::uint64_t offset, std::uint64_t length) const {
    return Holds(tagStart_ + offset, length);
  }

  std::uint8_t ReadU8() { return *Take(1); }
  std::uint16_t ReadU16() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::int16_t ReadI16() { return static_cast<std::int16_t>(ReadU16()); }
  std::uint32_t ReadU32() { return LoadU32(Take(4)); }
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
  F32Bits ReadF32Bits() { return ReadU32(); }
  StVec4 ReadVec4();

  // Reads at an absolute offset without moving the position.
  std::uint32_t U32At(std::uint64_t offset) const {
    if (!Holds(offset, 4)) {
      ThrowOutside(offset, 4);
    }
    return LoadU32(image_.data() + offset);
  }
  // The bytes from an offset up to the first zero byte; the zero byte must lie inside the image.
  std::string TextAt(std::uint64_t offset) const { return std::string(TextViewAt(offset)); }
  // The same bytes, seen in place: valid as long as the image is.
  std::string_view TextViewAt(std::uint64_t offset) const;
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }

  // The next `length` bytes, seen in place, and the position past them; like every read, one
  // that would leave the image fails as the file's end.
  const std::uint8_t* ReadBytes(std::uint64_t length) { return Take(length); }
  // The next `count` entries of the list, each of `entrySize` bytes (the list's own size unless
  // given), seen in place, and the position past them: one check of the whole array against the
  // image instead of one per value. A count the rest of the file cannot hold fails naming the
  // list.
  std::span<const std::uint8_t> ReadList(std::uint64_t count, const StList& list) {
    return ReadList(count, list, list.entrySize);
  }
  std::span<const std::uint8_t> ReadList(std::uint64_t count, const StList& list,
                                         std::uint64_t entrySize) {
    RequireList(count, list, entrySize);
    const std::uint64_t length = count * entrySize;
    if (length == 0) {
      return {};
    }
    return std::span<const std::uint8_t>(Take(length), static_cast<std::size_t>(length));
  }

  // The list that a count field of the tag counts, from an offset in the tag.
  std::span<const std::uint8_t> ListCountedBy(const U32Field& count, std::uint64_t tagOffset,
                                              const StList& list) {
    const std::uint32_t entries = Field(count);
    SeekInTag(tagOffset);
    return ReadList(entries, list);
  }

  // Fails unless `count` entries of `entrySize` bytes fit between the position and the end of
  // the image. Called before anything is sized from a count read from the file.
  void RequireList(std::uint64_t count, const StList& list, std::uint64_t entrySize) const {
    // With both below 2^32, as they nearly always are, the product cannot overflow and no
    // division is needed.
    const bool fits = (count >> 32) == 0 && (entrySize >> 32) == 0
                          ? count * entrySize <= Remaining()
                          : entrySize == 0 || count <= Remaining() / entrySize;
    if (!fits) {
      ThrowListOutside(count, list, entrySize);
    }
  }

 private:
  static std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  const std::uint8_t* Take(std::uint64_t length) {
    if (!Holds(position_, length)) {
      ThrowOutside(position_, length);
    }
    const std::uint8_t* bytes = image_.data() + position_;
    position_ += length;
    return bytes;
  }
  // The failures, out of line: reads are many and nearly never fail.
  [[noreturn]] void ThrowOutside(std::uint64_t offset, std::uint64_t length) const;
  [[noreturn]] void ThrowListOutside(std::uint64_t count, const StList& list,
                                     std::uint64_t entrySize) const;

  std::span<const std::uint8_t> image_;
  std::uint64_t position_ = 0;
  std::uint64_t tagStart_ = 0;
};
