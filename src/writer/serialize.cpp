/*
 * Fills in header words already written. A total spans header to current position: a header at 32
 * and an end at 96 give 64. The default size word needs no patch.
 */
#include "writer/serialize.h"

#include "format/layout.h"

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
