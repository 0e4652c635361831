#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"
#include "format/tag_types.h"

// RCN vertex groups and their weighted references.

class CRcnParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1: four values a tag, appended; version 2: every value of the mesh, up to the fixed
  // part's end.
  void ParseRcn(StTag& tag);
  // Version 1 aligns each block's entries counted from the start of the file and checks every
  // reference; version 2 aligns them within the block and keeps the block's length.
  void ParseRcnSubObj(StTag& tag);

 private:
  void ParseWrittenRcnSubObj(StTag& tag);
};

class CRcnEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeRcn(StEncodedTag& tag);
  void EncodeRcnSubObj(StEncodedTag& tag);
};
