#pragma once

#include <cstdint>

// Sizes of the container layout, counted from a tag's first byte.

// The header words, in both versions: eType, sSize and sTotalSize, then for the root and the
// containers the child count (version 1's fourth header word, version 2's first payload word).
inline constexpr std::uint32_t kTypeWord = 0;
inline constexpr std::uint32_t kSizeWord = 4;
inline constexpr std::uint32_t kTotalSizeWord = 8;
inline constexpr std::uint32_t kChildCountWord = 12;
// Where every payload starts.
inline constexpr std::uint32_t kTagHeaderSize = 12;
// The three words and the child count that containers (and the root) carry.
inline constexpr std::uint32_t kContainerHeaderSize = 16;
// The size word of a tag whose encoding sets none (a bare header, or a fixed part of the child
// count alone): the offset of what would follow a container's header.
inline constexpr std::uint32_t kDefaultSizeWord = 16;
// Version-2 payloads are padded so that a tag's header plus its fixed part, and header plus
// whole payload, are multiples of this.
inline constexpr std::uint32_t kPayloadAlignment = 16;

// A String tag: the header, a zero word, then the text and its zero byte.
inline constexpr std::uint32_t kStringTextOffset = 16;

// The bytes of a String tag before its padding: a lower bound of what it takes in any file.
constexpr std::uint64_t UnpaddedStringTagSize(std::uint64_t textLength) {
  return kStringTextOffset + textLength + 1;
}

// The bytes a String tag takes in a version-2 file, its text padded to the payload grid.
constexpr std::uint64_t StringTagSize(std::uint64_t textLength) {
  return kStringTextOffset +
         (textLength + kPayloadAlignment) / kPayloadAlignment * kPayloadAlignment;
}
