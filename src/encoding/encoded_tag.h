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
  std::uint32_t sSize = kDefaultSizeWord;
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
