#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "families/collision.h"

struct StSimMesh;

// Far deeper than any real file; it keeps every walk over the tree from running away. The writer
// holds its outputs to the same depth, so that every file it writes can be read back.
inline constexpr int kMaxNestingDepth = 512;

// The header words of a tag as they stand in a version-1 file.
struct StHead {
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::uint32_t sTagCount = 0;
};

// One node of the tag tree.
struct StTag {
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::uint32_t sTagCount = 0;   // the root's child count; 0 for every other tag
  StSimMesh* simMesh = nullptr;  // the mesh record the tag belongs to; owned by the document
  StTag* parent = nullptr;
  std::uint64_t filePosition = 0;  // offset of the tag's first byte in the file
  StCapsule colRecord;
  std::int16_t copyIndex = -1;
  std::int16_t colVtxIndex = -1;
  std::string label;
  std::vector<std::unique_ptr<StTag>> children;
};
