// Size computation and the pre-order layout of the output tree.

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/layout.h"
#include "writer/cloth_encoder.h"

std::uint32_t CClothEncoder::ComputeTotalSize(StEncodedTag& node) {
  // Each node's size is computed once, bottom-up, and kept for WriteTag.
  std::uint64_t total = kTagHeaderSize + node.payload.size();
  if (node.rebuiltStrings != nullptr) {
    StStringChildren& strings = *node.rebuiltStrings;
    if (!strings.sized) {
      strings.sized = true;
      for (auto& string : strings.nodes) {
        strings.totalSize += ComputeTotalSize(*string);
      }
    }
    total += strings.totalSize;
  }
  for (auto& child : node.children) {
    total += ComputeTotalSize(*child);
  }
  if (total > limits.maxOutputBytes || total > 0xFFFFFFFFu) {
    throw CFormatError("a tag would be larger than the format's 32-bit sizes allow");
  }
  node.sTotalSize = static_cast<std::uint32_t>(total);
  return node.sTotalSize;
}

void CClothEncoder::WriteTag(const StEncodedTag& node) {
  AppendU32(output, node.source->eType);
  AppendU32(output, node.sSize);
  AppendU32(output, node.sTotalSize);
  output.insert(output.end(), node.payload.begin(), node.payload.end());
}

void CClothEncoder::WriteTree(const StEncodedTag& node) {
  WriteTag(node);
  for (const auto& child : OutputChildren(node)) {
    WriteTree(*child);
  }
}
