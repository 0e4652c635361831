#pragma once

#include <cstdint>

#include "encoding/output_stream.h"
#include "format/layout.h"
#include "format/limits.h"

// The container layout of a version-2 file as it is written: each tag's three header words, then
// its payload, then its children, in pre-order. A header is written before its payload is known;
// its size words are patched in once they are. Nothing here knows what a payload holds.

// Writes a tag's header, its type and the default size word and a total size to be patched;
// returns where the header stands in the output. (Inline: a file of many small tags writes one a
// tag.)
inline std::uint64_t WriteTagHeader(COutputStream& output, std::uint32_t eType) {
  const std::uint64_t header = output.Position();
  std::uint8_t words[kTagHeaderSize];
  COutputStream::StoreU32(words + kTypeWord, eType);
  COutputStream::StoreU32(words + kSizeWord, kDefaultSizeWord);
  COutputStream::StoreU32(words + kTotalSizeWord, 0);
  output.Append(words, sizeof words);
  return header;
}
// The size word of the header at `header`, once the tag's fixed part is known.
void PatchSizeWord(COutputStream& output, std::uint64_t header, std::uint32_t sSize);
// The total size of the tag whose header stands at `header`, once its last descendant is written:
// false, and nothing patched, when it would be larger than the output limit or than 32-bit sizes
// allow.
bool PatchTotalSize(COutputStream& output, std::uint64_t header, const StLimits& limits);
// A whole bare leaf: its header alone, 12 bytes.
inline void WriteBareTag(COutputStream& output, std::uint32_t eType) {
  std::uint8_t words[kTagHeaderSize];
  COutputStream::StoreU32(words + kTypeWord, eType);
  COutputStream::StoreU32(words + kSizeWord, kDefaultSizeWord);
  COutputStream::StoreU32(words + kTotalSizeWord, kTagHeaderSize);
  output.Append(words, sizeof words);
}
