#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"
#include "format/tag_types.h"

// RCN vertex groups and their weighted references.

class CRcnParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1.
  void ParseRcn(StTag& tag);
  void ParseRcnSubObj(StTag& tag);

  // Version 2.
  void ReadRcn(StTag& tag, CTagBytes& bytes);
  void ReadRcnSubObj(StTag& tag, CTagBytes& bytes);
};

class CRcnEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeRcn(StEncodedTag& tag);
  void EncodeRcnSubObj(StEncodedTag& tag);
};

inline constexpr StTypeOperations<CRcnParser, CRcnEncoder> kRcnOperations[] = {
    {kTagRcn, &CRcnParser::ParseRcn, &CRcnParser::ReadRcn, &CRcnEncoder::EncodeRcn},
    {kTagRcnSubObj, &CRcnParser::ParseRcnSubObj, &CRcnParser::ReadRcnSubObj,
     &CRcnEncoder::EncodeRcnSubObj},
};
