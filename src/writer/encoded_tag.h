#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writer/payload.h"

struct StNode;
struct StTag;

// One node of the output tree: a tag of the (restructured) document and its version-2 payload.
struct StEncodedTag {
  StTag* source = nullptr;  // not owned
  std::uint32_t sSize = 16;
  std::uint32_t sTotalSize = 0;
  std::vector<std::unique_ptr<StEncodedTag>> children;
  Payload payload;  // every byte of the tag after its 12-byte header and before its first child
};

// Appends zero bytes until (length + bias) is a multiple of the alignment.
void AlignStream(Payload& stream, std::int32_t alignment, std::uint64_t bias);

// Pads the fixed part of a payload to the 16-byte grid and records its end as the tag's sSize.
void SetHeaderSize(StEncodedTag& node);
// Pads the whole payload to the 16-byte grid.
void PadPayload(StEncodedTag& node);

// First position whose entry equals the text byte for byte, or -1. The encoders use the
// document's prebuilt indexes for its own tables; these serve every other list.
std::int32_t FindStringIndex(std::string_view text, const std::vector<std::string>& list);
std::int32_t FindRecordIndexByName(std::string_view name, const std::vector<StNode>& list);

// The number of children of the node in the output tree.
inline std::uint32_t ChildCount(const StEncodedTag& node) {
  return static_cast<std::uint32_t>(node.children.size());
}
