#include "document/cursor.h"

#include <cstring>

#include "format/checked.h"

namespace {

[[noreturn]] void ThrowOutside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  throw CFormatError("read of " + std::to_string(length) + " bytes at offset " +
                         std::to_string(offset) + " leaves a file image of " +
                         std::to_string(size) + " bytes",
                     CFormatError::Kind::kFileEnds);
}

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

const std::uint8_t* CCursor::Take(std::uint64_t length) {
  if (!Holds(position_, length)) {
    ThrowOutside(position_, length, Size());
  }
  const std::uint8_t* bytes = image_.data() + position_;
  position_ += length;
  return bytes;
}

std::uint8_t CCursor::ReadU8() {
  return *Take(1);
}

std::uint16_t CCursor::ReadU16() {
  const std::uint8_t* p = Take(2);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t CCursor::ReadU32() {
  return LoadU32(Take(4));
}

StVec4 CCursor::ReadVec4() {
  const std::uint8_t* p = Take(16);
  return StVec4{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8), LoadU32(p + 12)};
}

std::uint32_t CCursor::U32At(std::uint64_t offset) const {
  if (!Holds(offset, 4)) {
    ThrowOutside(offset, 4, Size());
  }
  return LoadU32(image_.data() + offset);
}

std::string_view CCursor::TextViewAt(std::uint64_t offset) const {
  if (offset >= Size()) {
    ThrowOutside(offset, 1, Size());
  }
  const auto* start = image_.data() + offset;
  const auto length = static_cast<std::size_t>(Size() - offset);
  const void* zero = std::memchr(start, 0, length);
  if (zero == nullptr) {
    throw CFormatError("text at offset " + std::to_string(offset) + " has no end in the file",
                       CFormatError::Kind::kFileEnds);
  }
  return std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start));
}

void CCursor::RequireEntries(std::uint64_t count, std::uint64_t entrySize) const {
  // With both below 2^32, as they nearly always are, the product cannot overflow and no
  // division is needed.
  const bool fits = (count >> 32) == 0 && (entrySize >> 32) == 0
                        ? count * entrySize <= Remaining()
                        : entrySize == 0 || count <= Remaining() / entrySize;
  if (!fits) {
    throw CFormatError("a count of " + std::to_string(count) + " entries of " +
                       std::to_string(entrySize) + " bytes at offset " + std::to_string(position_) +
                       " does not fit in the file");
  }
}

std::span<const std::uint8_t> CCursor::ReadEntries(std::uint64_t count, std::uint64_t entrySize) {
  RequireEntries(count, entrySize);
  const std::uint64_t length = count * entrySize;
  if (length == 0) {
    return {};
  }
  return std::span<const std::uint8_t>(Take(length), static_cast<std::size_t>(length));
}
