#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "encoding/payload_cache.h"
#include "families/family.h"

// Meshes and lines, the node table, line definitions and their node assignments.

class CMeshParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseSimMesh(StTag& tag);
  void ParseSimLine(StTag& tag);
  void ParseNodeTable();
  // Makes sure the line's node assignment is decoded before its definition reads it.
  void DecodeLineAssignment(StTag& lineDef);
  void ParseLineDef(StSimMesh& record);
  void ParseAssignNode(StTag& tag);
  static StTag* FindAssignNodeTag(StTag& tag);

 private:
  // The assignment found for each line, by the line's tag: every definition of a line searches
  // the same subtree, so it is searched once.
  std::unordered_map<const StTag*, StTag*> assignmentOfLine_;
};

class CMeshEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeSimMesh(StEncodedTag& tag);
  void EncodeNodeTable(StEncodedTag& tag);
  void EncodeSimLine(StEncodedTag& tag);
  void EncodeLineDef(StEncodedTag& tag);
  void EncodeAssignNode(StEncodedTag& tag);

 private:
  void WriteLineDef(StEncodedTag& tag);
  // Every definition tag of a line writes the same payload (the line's last definition).
  CPayloadCache lineDefPayloads_;
};
