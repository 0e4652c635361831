#include "writer/serialize.h"

#include "format/layout.h"

std::uint64_t WriteTagHeader(COutputStream& output, std::uint32_t eType) {
  const std::uint64_t header = output.Position();
  std::uint8_t words[kTagHeaderSize];
  COutputStream::StoreU32(words + kTypeWord, eType);
  COutputStream::StoreU32(words + kSizeWord, kDefaultSizeWord);
  COutputStream::StoreU32(words + kTotalSizeWord, 0);
  output.Append(words, sizeof words);
  return header;
}

void PatchSizeWord(COutputStream& output, std::uint64_t header, std::uint32_t sSize) {
  if (sSize != kDefaultSizeWord) {
    output.PatchU32(header + kSizeWord, sSize);
  }
}

bool PatchTotalSize(COutputStream& output, std::uint64_t header, const StLimits& limits) {
  const std::uint64_t total = output.Position() - header;
  if (total > limits.maxOutputBytes || total > 0xFFFFFFFFu) {
    return false;
  }
  output.PatchU32(header + kTotalSizeWord, static_cast<std::uint32_t>(total));
  return true;
}

void WriteBareTag(COutputStream& output, std::uint32_t eType) {
  std::uint8_t words[kTagHeaderSize];
  COutputStream::StoreU32(words + kTypeWord, eType);
  COutputStream::StoreU32(words + kSizeWord, kDefaultSizeWord);
  COutputStream::StoreU32(words + kTotalSizeWord, kTagHeaderSize);
  output.Append(words, sizeof words);
}
