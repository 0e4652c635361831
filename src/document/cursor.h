#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "format/layout_decl.h"
#include "format/values.h"

// The one read position over a file image, which every decoder of both versions reads through.
// Reads name what they read by the tag's declared layout (tag_layouts.h) or take the next bytes in
// order; offsets count from the first byte of the tag being read.
//
// The two versions differ only in the bounds of a read. A version-1 tag is read as the format
// reads it, bounded by the file alone: a count may take a list past the tag's end into what
// follows (EnterTag). A version-2 tag is read within its own bytes, its header and payload up to
// its first child (EnterTagBytes): a read beyond them fails naming the field or list it was for.
// A read that would leave its bounds throws CFormatError and leaves the position where it was.
class CCursor {
 public:
  explicit CCursor(std::span<const std::uint8_t> image)
      : image_(image), bound_(image.size()) {}

  // ---- The tag being read ----------------------------------------------------------------------

  // Places the position at the payload of the tag that starts at `tagStart`, reads bounded by
  // the file.
  void EnterTag(std::uint64_t tagStart) {
    tagStart_ = tagStart;
    position_ = tagStart + kTagHeaderSize;
    bound_ = Size();
    boundedByTag_ = false;
  }
  // The same for a tag whose own bytes, `ownSize` from its start, the caller has checked to lie
  // in the file: reads bounded by them.
  void EnterTagBytes(std::uint64_t tagStart, std::uint64_t ownSize) {
    tagStart_ = tagStart;
    position_ = tagStart + kTagHeaderSize;
    bound_ = tagStart + ownSize;
    boundedByTag_ = true;
  }
  std::uint64_t TagStart() const { return tagStart_; }
  bool BoundedByTag() const { return boundedByTag_; }

  // ---- Position ------------------------------------------------------------------------------

  // Offset of the position in the file.
  std::uint64_t Position() const { return position_; }
  // Offset of the position from the tag's first byte.
  std::uint64_t OffsetInTag() const { return position_ - tagStart_; }
  // Any position may be set; the next read checks it.
  void SeekTo(std::uint64_t tagOffset) { position_ = tagStart_ + tagOffset; }
  void SeekToFileOffset(std::uint64_t offset) { position_ = offset; }
  void Skip(std::uint64_t count) { position_ += count; }
  // Bytes from the position to the bound (0 when the position lies beyond it).
  std::uint64_t Remaining() const { return position_ < bound_ ? bound_ - position_ : 0; }

  // ---- The next bytes in order ------------------------------------------------------------------

  std::uint8_t ReadU8() { return *Take(1, "payload"); }
  std::uint16_t ReadU16() {
    const std::uint8_t* p = Take(2, "payload");
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::int16_t ReadI16() { return static_cast<std::int16_t>(ReadU16()); }
  std::uint32_t ReadU32() { return LoadU32(Take(4, "payload")); }
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
  F32Bits ReadF32Bits() { return ReadU32(); }
  StVec4 ReadVec4();
  // The next `length` bytes, seen in place, and the position past them.
  const std::uint8_t* ReadBytes(std::uint64_t length) { return Take(length, "payload"); }

  // ---- What a layout declares -------------------------------------------------------------------

  // A declared field of the tag; the position stays where it is.
  template <typename T, EScalar S>
  T ReadField(const StField<T, S>& field) const {
    constexpr std::uint32_t kBytes = ScalarSize(S);
    const std::uint64_t at = tagStart_ + field.offset;
    if (!Holds(at, kBytes)) {
      ThrowFieldOutside(at, kBytes, field.name);
    }
    const std::uint8_t* p = image_.data() + at;
    if constexpr (kBytes == 1) {
      return static_cast<T>(p[0]);
    } else if constexpr (kBytes == 2) {
      return static_cast<T>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    } else {
      return static_cast<T>(LoadU32(p));
    }
  }
  // A field of any declared type, as the views of a tag read a declaration: its bytes as an
  // unsigned value of its width.
  std::uint32_t ReadDeclared(const StFieldInfo& field) const {
    switch (field.scalar) {
      case EScalar::kU8:
        return ReadField(U8Field{field.offset, field.name});
      case EScalar::kU16:
        return ReadField(U16Field{field.offset, field.name});
      case EScalar::kU32:
      case EScalar::kI32:
      case EScalar::kF32:
        return ReadField(U32Field{field.offset, field.name});
    }
    return 0;
  }
  // Whether the tag's bytes at an offset hold `length` bytes within the bounds.
  bool HoldsInTag(std::uint64_t tagOffset, std::uint64_t length) const {
    return Holds(tagStart_ + tagOffset, length);
  }
  // A declared text of the tag: the bytes from its offset up to the first zero byte, seen in
  // place (valid as long as the image is); the zero byte must lie within the bounds.
  std::string_view ReadText(const StTextField& text) const;

  // The next `count` entries of the list, each of `entrySize` bytes (the list's own size unless
  // given), seen in place, and the position past them: one check of the whole array instead of
  // one per value. A count the bytes left cannot hold fails naming the list.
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
    return std::span<const std::uint8_t>(Take(length, list.name),
                                         static_cast<std::size_t>(length));
  }
  // The list as its declaration has it: counted by its count field, from where it starts.
  std::span<const std::uint8_t> ReadList(const StList& list) {
    const std::uint32_t count = ReadField(list.count);
    SeekToStartOf(list);
    return ReadList(count, list);
  }
  // Places the position where the list starts, by its declaration.
  void SeekToStartOf(const StList& list) {
    switch (list.start) {
      case EListStart::kAtOffset:
        SeekTo(list.startOffset);
        return;
      case EListStart::kAtSizeWord:
        SeekTo(ReadField(kSizeWordField));
        return;
      case EListStart::kAfterPrevious:
        return;
    }
  }

  // Fails unless `count` entries of `entrySize` bytes fit between the position and the bound.
  // Called before anything is sized from a count read from the file.
  void RequireList(std::uint64_t count, const StList& list, std::uint64_t entrySize) const {
    // With both below 2^32, as they nearly always are, the product cannot overflow and no
    // division is needed.
    const bool fits = (count >> 32) == 0 && (entrySize >> 32) == 0
                          ? count * entrySize <= Remaining()
                          : entrySize == 0 || count <= Remaining() / entrySize;
    if (!fits || (boundedByTag_ && position_ > bound_)) {
      ThrowListOutside(count, list, entrySize);
    }
  }

  // ---- The image as a whole ---------------------------------------------------------------------

  std::uint64_t Size() const { return image_.size(); }
  bool HoldsInImage(std::uint64_t offset, std::uint64_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }
  // A word at an offset of the file, whatever tag is being read; the position stays.
  std::uint32_t ImageU32At(std::uint64_t offset) const {
    if (!HoldsInImage(offset, 4)) {
      ThrowOutside(offset, 4);
    }
    return LoadU32(image_.data() + offset);
  }
  // The bytes from an offset of the file up to the first zero byte, which must lie in the file.
  std::string_view ImageTextAt(std::uint64_t offset) const;

 private:
  static constexpr U32Field kSizeWordField{kSizeWord, "sSize"};

  static std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bound_ && length <= bound_ - offset;
  }
  const std::uint8_t* Take(std::uint64_t length, const char* part) {
    if (!Holds(position_, length)) {
      ThrowFieldOutside(position_, length, part);
    }
    const std::uint8_t* bytes = image_.data() + position_;
    position_ += length;
    return bytes;
  }
  // The failures, out of line: reads are many and nearly never fail. Bounded by the file, a
  // read past its end; bounded by the tag, the part of the tag that runs past its end.
  [[noreturn]] void ThrowFieldOutside(std::uint64_t offset, std::uint64_t length,
                                      const char* part) const;
  [[noreturn]] void ThrowOutside(std::uint64_t offset, std::uint64_t length) const;
  [[noreturn]] void ThrowListOutside(std::uint64_t count, const StList& list,
                                     std::uint64_t entrySize) const;

  std::span<const std::uint8_t> image_;
  std::uint64_t position_ = 0;
  std::uint64_t tagStart_ = 0;
  std::uint64_t bound_;
  bool boundedByTag_ = false;
};
