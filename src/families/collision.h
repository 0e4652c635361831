#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"
#include "format/tag_types.h"

// Collision shapes, collision vertex groups and the collision identifier table. The shape
// containers read nothing, and an identifier entry carries nothing over.

class CColParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1.
  void ParseCapsule(StTag& tag);
  void ParseColVtx(StTag& tag);
  void ParseColIdTable(StTag& tag);

  // Version 2.
  void ReadCapsule(StTag& tag, CTagBytes& bytes);
  void ReadColVtx(StTag& tag, CTagBytes& bytes);
};

class CColEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeCols(StEncodedTag& tag);
  void EncodeColPack(StEncodedTag& tag);
  void EncodeCapsule(StEncodedTag& tag);
  void EncodeColVtx(StEncodedTag& tag);
  void EncodeColIdTable(StEncodedTag& tag);
  void EncodeColIdInfo(StEncodedTag& tag);
};

inline constexpr StTypeOperations<CColParser, CColEncoder> kCollisionOperations[] = {
    {kTagCols, nullptr, nullptr, &CColEncoder::EncodeCols},
    {kTagColPack, nullptr, nullptr, &CColEncoder::EncodeColPack},
    {kTagCapsuleStandard, &CColParser::ParseCapsule, &CColParser::ReadCapsule,
     &CColEncoder::EncodeCapsule},
    {kTagCapsuleTapered, &CColParser::ParseCapsule, &CColParser::ReadCapsule,
     &CColEncoder::EncodeCapsule},
    {kTagColVtx, &CColParser::ParseColVtx, &CColParser::ReadColVtx, &CColEncoder::EncodeColVtx},
    // The version-2 table's texts are its String children, which read themselves.
    {kTagColIdTbl, &CColParser::ParseColIdTable, nullptr, &CColEncoder::EncodeColIdTable},
    {kTagColIdInfo, nullptr, nullptr, &CColEncoder::EncodeColIdInfo},
};
