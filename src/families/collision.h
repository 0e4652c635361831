#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"

// Collision shapes, collision vertex groups and the collision identifier table.

class CColParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseCols();
  void ParseColPack();
  void ParseCapsule(StTag& tag, bool tapered);
  void ParseColVtx(StTag& tag, StSimMesh& mesh);
  void ParseColIdTable();
};

class CColEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeCols(StEncodedTag& tag);
  void EncodeColPack(StEncodedTag& tag);
  void EncodeCapsule(StEncodedTag& tag, bool tapered);
  void EncodeColVtx(StEncodedTag& tag);
  void EncodeColIdTable(StEncodedTag& tag);
  void EncodeColIdInfo(StEncodedTag& tag);
};
