#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/tag.h"
#include "encoding/payload.h"

struct StStringChildren;

// One node of the output tree: a tag of the (restructured) document and its version-2 payload.
struct StEncodedTag {
  StTag* source = nullptr;  // not owned
  std::uint32_t sSize = 16;
  std::uint32_t sTotalSize = 0;
  std::vector<std::unique_ptr<StEncodedTag>> children;
  Payload payload;  // every byte of the tag after its 12-byte header and before its first child
  // A rebuilt StrTbl or NodeTbl: its children are the table's String tags, shared by every tag
  // rebuilt from the same table, in place of `children`.
  StStringChildren* rebuiltStrings = nullptr;
};

// The String tags made from one of the document's tables. Every StrTbl (or NodeTbl) is rebuilt
// with the same Strings, so they are made and encoded once and written under each such tag: a
// file of many small tables then costs memory for its output bytes, not for a tree per copy.
struct StStringChildren {
  std::vector<std::unique_ptr<StTag>> tags;
  std::vector<std::unique_ptr<StEncodedTag>> nodes;
  bool made = false;
  bool encoded = false;
  bool sized = false;
  std::uint64_t totalSize = 0;  // of all the nodes together
};

// The children the node is written with.
inline const std::vector<std::unique_ptr<StEncodedTag>>& OutputChildren(const StEncodedTag& node) {
  return node.rebuiltStrings != nullptr ? node.rebuiltStrings->nodes : node.children;
}

// Appends zero bytes until (length + bias) is a multiple of the alignment.
void AlignStream(Payload& stream, std::int32_t alignment, std::uint64_t bias);

// Pads the fixed part of a payload to the 16-byte grid and records its end as the tag's sSize.
void SetHeaderSize(StEncodedTag& node);
// Pads the whole payload to the 16-byte grid.
void PadPayload(StEncodedTag& node);

// The number of children of the node in the output tree.
inline std::uint32_t ChildCount(const StEncodedTag& node) {
  return static_cast<std::uint32_t>(OutputChildren(node).size());
}
