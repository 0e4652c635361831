#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/records.h"

// One node of the tag tree.
struct StTag {
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::uint32_t sTagCount = 0;   // the root's child count; 0 for every other tag
  StSimMesh* simMesh = nullptr;  // the mesh record the tag belongs to; owned by the document
  StTag* parent = nullptr;
  std::uint64_t filePosition = 0;  // offset of the tag's first byte in the file
  // Filled by capsule decoding. Few tags are capsules, so the record lies out of line: a file of
  // many small tags then costs less memory per tag.
  std::unique_ptr<StCapsule> colRecord;
  std::int16_t copyIndex = -1;
  std::int16_t colVtxIndex = -1;
  // A String tag's text, or the tag's type name once it is encoded. It views text that outlives
  // the conversion (the file image, the document's tables, the table of type names), so that a
  // file of many small tags does not pay for a copy of its type's name in every tag.
  std::string_view label;
  std::vector<std::unique_ptr<StTag>> children;
};
