#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"

// RCN vertex groups and their weighted references.

class CRcnParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseRcn(StSimMesh& mesh);
  void ParseRcnSubObj(StSimMesh& mesh);
};

class CRcnEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeRcn(StEncodedTag& tag);
  void EncodeRcnSubObj(StEncodedTag& tag);
};
