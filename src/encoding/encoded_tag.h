#pragma once

#include <cassert>
#include <cstdint>
#include <stdexcept>

#include "document/tag.h"
#include "encoding/payload.h"
#include "format/layout.h"
#include "format/tag_layouts.h"

// A tag while it is written: a tag of the (restructured) document, the header words its version-2
// form takes, and its payload, which goes into the output stream right behind its header.
struct StEncodedTag {
  StTag* source = nullptr;  // not owned
  std::uint32_t sSize = 16;
  std::uint32_t childCount = 0;  // in the output tree (a rebuilt table: its String tags)
  CPayload payload;  // every byte of the tag after its 12-byte header and before its first child
};

// Appends zero bytes until (length + bias) is a multiple of the alignment, a power of two: the
// remainder is then a mask, not a division, and every tag is padded. The length counts modulo
// 2^32, as the format does.
template <typename Sink>
void AlignStream(Sink& stream, std::int32_t alignment, std::uint64_t bias) {
  const auto length = static_cast<std::uint32_t>(stream.size());
  const auto step = static_cast<std::uint64_t>(alignment);
  const std::uint64_t remainder = (length + bias) & (step - 1);
  if (remainder != 0) {
    AppendZeros(stream, static_cast<std::size_t>(step - remainder));
  }
}

// Pads the whole payload to the 16-byte grid.
inline void PadPayload(StEncodedTag& node) {
  static_assert((kPayloadAlignment & (kPayloadAlignment - 1)) == 0);
  AlignStream(node.payload, kPayloadAlignment, kTagHeaderSize);
}

// Pads the fixed part of a payload to the 16-byte grid and records its end as the tag's sSize.
inline void SetHeaderSize(StEncodedTag& node) {
  PadPayload(node);
  node.sSize = static_cast<std::uint32_t>(kTagHeaderSize + node.payload.size());
}

// The number of children of the node in the output tree.
inline std::uint32_t ChildCount(const StEncodedTag& node) {
  return node.childCount;
}

// Zero bytes up to an offset of the tag (counted from its first byte) that the payload has not
// reached yet: the bytes a layout leaves between its fields are zero.
inline void ZerosTo(StEncodedTag& node, std::uint32_t tagOffset) {
  const std::uint64_t at = kTagHeaderSize + node.payload.size();
  if (at < tagOffset) {
    AppendZeros(node.payload, static_cast<std::size_t>(tagOffset - at));
  } else if (at > tagOffset) {
    throw std::logic_error("a tag's bytes written past the offset of what follows them");
  }
}

// The fixed part of a payload, written field by field at the declared offsets, from an empty
// payload: the bytes a layout leaves between its fields are zero. The position is kept here, so
// that for the constant offsets of a layout the checks and the zero runs are settled when the
// encoder is compiled.
class CFixedPart {
 public:
  explicit CFixedPart(StEncodedTag& node) : node_(node) { assert(node.payload.size() == 0); }

  template <typename T>
  CFixedPart& Put(const StField<T>& field, T value) {
    ZerosUpTo(field.offset);
    if constexpr (sizeof(T) == 2) {
      AppendU16(node_.payload, static_cast<std::uint16_t>(value));
    } else {
      static_assert(sizeof(T) == 4);
      AppendU32(node_.payload, static_cast<std::uint32_t>(value));
    }
    at_ = field.offset + static_cast<std::uint32_t>(sizeof(T));
    return *this;
  }
  // Ends the fixed part at its declared size, a multiple of 16: zero bytes up to it, and the
  // tag's sSize there.
  void End(std::uint32_t fixedPart) {
    assert(fixedPart % kPayloadAlignment == 0);
    ZerosUpTo(fixedPart);
    assert(kTagHeaderSize + node_.payload.size() == fixedPart);
    node_.sSize = fixedPart;
  }

 private:
  void ZerosUpTo(std::uint32_t offset) {
    if (at_ < offset) {
      AppendZeros(node_.payload, offset - at_);
      at_ = offset;
    } else if (at_ > offset) {
      throw std::logic_error("a tag's field written past the offset of the one after it");
    }
  }

  StEncodedTag& node_;
  std::uint32_t at_ = kTagHeaderSize;
};
