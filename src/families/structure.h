#pragma once

#include <cstdint>

#include "families/family.h"
#include "format/tag_types.h"

// The tags of the document's own structure: the root, the string table and String tags, and
// the two types that only version-2 files have. The encoder frame writes the rebuilt tables'
// String children through the String encoding.

class CStructureParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1.
  void ParseStringTable(StTag& tag);
  void ParseString(StTag& tag);
  void ParseCopyNode(StTag& tag);
  void ParseCollection(StTag& tag);

  // Version 2.
  void ReadStringTable(StTag& tag, CTagBytes& bytes);
  void ReadString(StTag& tag, CTagBytes& bytes);
  void ReadCopyNode(StTag& tag, CTagBytes& bytes);
  void ReadCollection(StTag& tag, CTagBytes& bytes);
};

class CStructureEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeRoot(StEncodedTag& tag);
  void EncodeStringTable(StEncodedTag& tag);
  void EncodeString(StEncodedTag& tag);
  void EncodeCopyNode(StEncodedTag& tag);
  // Marks the tags encoded after it as version 2.
  void EncodeCollection(StEncodedTag& tag);
};

inline constexpr StTypeOperations<CStructureParser, CStructureEncoder> kStructureOperations[] = {
    {kTagRoot, nullptr, nullptr, &CStructureEncoder::EncodeRoot},
    {kTagStrTbl, &CStructureParser::ParseStringTable, &CStructureParser::ReadStringTable,
     &CStructureEncoder::EncodeStringTable},
    {kTagString, &CStructureParser::ParseString, &CStructureParser::ReadString,
     &CStructureEncoder::EncodeString},
    {kTagCopyNode, &CStructureParser::ParseCopyNode, &CStructureParser::ReadCopyNode,
     &CStructureEncoder::EncodeCopyNode},
    {kTagCollection, &CStructureParser::ParseCollection, &CStructureParser::ReadCollection,
     &CStructureEncoder::EncodeCollection},
};
