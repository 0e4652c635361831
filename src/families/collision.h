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

  // Version 1 clamps the node index into the node table and fails on a name outside the string
  // table; version 2 keeps the positions it holds.
  void ParseCapsule(StTag& tag);
  void ParseColVtx(StTag& tag);
  // Version 1 only: the version-2 table's texts are its String children, which read themselves.
  void ParseColIdTable(StTag& tag);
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
