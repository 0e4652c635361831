// Size computation and the pre-order layout of the output tree.

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/layout.h"
#include "writer/cloth_encoder.h"

std::uint64_t CClothEncoder::BeginTag(StTag& tag, std::uint32_t childCount, bool charge) {
  const std::uint64_t header = output.Position();
  // The type, the header size as most tags have it, and the total size, which EndTag patches.
  std::uint8_t words[kTagHeaderSize];
  COutputStream::StoreU32(words + kTypeWord, tag.eType);
  COutputStream::StoreU32(words + kSizeWord, 16);
  COutputStream::StoreU32(words + kTotalSizeWord, 0);
  output.Append(words, sizeof words);
  StEncodedTag node{&tag, 16, childCount, CPayload(output)};
  EncodeTag(node);
  if (node.sSize != 16) {
    output.PatchU32(header + kSizeWord, node.sSize);
  }
  // Many tags may each write a mesh's accumulated lists, so a small file can ask for a huge
  // output; stop as soon as it could no longer be written with 32-bit sizes.
  if (charge) {
    encodedBytes.Charge(kTagHeaderSize + node.payload.size(), "the output");
  }
  return header;
}

void CClothEncoder::EndTag(std::uint64_t headerOffset) {
  const std::uint64_t total = output.Position() - headerOffset;
  if (total > limits.maxOutputBytes || total > 0xFFFFFFFFu) {
    tooLarge_ = true;
    return;
  }
  output.PatchU32(headerOffset + kTotalSizeWord, static_cast<std::uint32_t>(total));
}
