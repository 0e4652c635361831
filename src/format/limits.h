#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "format/checked.h"

// What one conversion may take, fixed before it starts and read wherever a file could ask for
// more. A file that would pass a limit fails with CFormatError, like any other broken file.
struct StLimits {
  // Outputs larger than this fail the file; the format's 32-bit sizes are the natural limit.
  std::uint64_t maxOutputBytes = 0xFFFFFFFFu;
  // Far deeper than any real file; it keeps every walk over the tree from running away. The
  // writer holds its outputs to the same depth, so that every file it writes can be read back.
  int maxNestingDepth = 512;
  // The version-2 link target gives an empty skin list one zero vector per mesh vertex, a count
  // that nothing in the file backs. Up to one vector per four file bytes over the whole file
  // (and this floor for small files) is made; beyond that the file fails instead of taking
  // gigabytes, also when many meshes each ask for a little.
  std::uint64_t minBackedVectors = 1u << 16;

  // Texts that tables and String tags take are all written again, so their sum is held to the
  // output limit.
  std::uint64_t TextBudget() const { return maxOutputBytes; }
  std::uint64_t VectorBudget(std::uint64_t fileSize) const {
    return std::max(fileSize / 4, minBackedVectors);
  }
  // Fails when `depth` levels lie below the root: `what` names the tree that would hold them.
  void RequireDepth(int depth, const char* what) const {
    if (depth > maxNestingDepth) {
      throw CFormatError(
          std::string(what) + " nested deeper than " + std::to_string(maxNestingDepth) + " levels",
          CFormatError::Kind::kLimit);
    }
  }
};

// A running total held to a limit: fails the file as soon as a charge takes it past the limit,
// before whatever was charged for is made.
class CBudget {
 public:
  explicit CBudget(std::uint64_t limit) : limit_(limit) {}

  void Charge(std::uint64_t bytes, const char* what) {
    used_ += bytes;
    if (used_ > limit_) {
      throw CFormatError(
          std::string(what) + " would take more than " + std::to_string(limit_) + " bytes",
          CFormatError::Kind::kLimit);
    }
  }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};
