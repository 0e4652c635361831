#include "document/cursor.h"

#include <cstring>

#include "format/checked.h"

void CCursor::ThrowOutside(std::uint64_t offset, std::uint64_t length) const {
  throw CFormatError("read of " + std::to_string(length) + " bytes at offset " +
                         std::to_string(offset) + " leaves a file image of " +
                         std::to_string(Size()) + " bytes",
                     CFormatError::Kind::kFileEnds);
}

void CCursor::ThrowListOutside(std::uint64_t count, const StList& list,
                               std::uint64_t entrySize) const {
  throw CFormatError("the " + std::string(list.name) + " of " + std::to_string(count) +
                     (count == 1 ? " entry of " : " entries of ") + std::to_string(entrySize) +
                     " bytes runs past the end of the file");
}

StVec4 CCursor::ReadVec4() {
  const std::uint8_t* p = Take(16);
  return StVec4{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8), LoadU32(p + 12)};
}

std::string_view CCursor::TextViewAt(std::uint64_t offset) const {
  if (offset >= Size()) {
    ThrowOutside(offset, 1);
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
