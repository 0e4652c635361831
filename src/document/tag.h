#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/block_pool.h"
#include "document/records.h"

// One node of the tag tree.
struct StTag {
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::uint32_t sTagCount = 0;  // the root's child count; 0 for every other tag
  // Filled by the version-2 and collision decoders. They, and the label's length, sit beside the
  // header words: a file of many small tags pays for every word of a tag.
  std::int16_t copyIndex = -1;
  std::int16_t colVtxIndex = -1;
  std::uint32_t labelLength = 0;  // of the label below, which Label() and SetLabel() use
  StSimMesh* simMesh = nullptr;   // the mesh record the tag belongs to; owned by the document
  StTag* parent = nullptr;
  std::uint64_t filePosition = 0;  // offset of the tag's first byte in the file
  // Filled by capsule decoding. Few tags are capsules, so the record lies out of line: a file of
  // many small tags then costs less memory per tag.
  std::unique_ptr<StCapsule> colRecord;
  const char* labelText = "";
  std::vector<std::unique_ptr<StTag>> children;

  // A String tag's text, or the tag's type name once it is encoded. It views text that outlives
  // the conversion (the file image, the document's tables, the table of type names), so that a
  // file of many small tags does not pay for a copy of its type's name in every tag.
  std::string_view Label() const { return std::string_view(labelText, labelLength); }
  void SetLabel(std::string_view text) {
    labelText = text.data();
    labelLength = static_cast<std::uint32_t>(text.size());
  }

  QVR_POOLED(StTag)
};
