#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "encoding/payload_cache.h"
#include "families/family.h"
#include "format/tag_types.h"

// Meshes and lines, the node table, line definitions and their node assignments.

class CMeshParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1.
  void ParseSimMesh(StTag& tag);
  void ParseSimLine(StTag& tag);
  // Reads the table unless one has been read already.
  void ParseNodeTableTag(StTag& tag);
  void ParseNodeTable();
  // Decodes the line's node assignment first, then the definition.
  void ParseLineDefTag(StTag& tag);
  void DecodeLineAssignment(StTag& lineDef);
  void ParseLineDef(StSimMesh& record);
  void ParseAssignNode(StTag& tag);
  static StTag* FindAssignNodeTag(StTag& tag);

  // Version 2.
  void ReadSimMesh(StTag& tag, CTagBytes& bytes);
  void ReadSimLine(StTag& tag, CTagBytes& bytes);
  void ReadNodeTable(StTag& tag, CTagBytes& bytes);
  void ReadLineDef(StTag& tag, CTagBytes& bytes);
  void ReadAssignNode(StTag& tag, CTagBytes& bytes);

 private:
  // The assignment found for each line, by the line's tag: every definition of a line searches
  // the same subtree, so it is searched once.
  std::unordered_map<const StTag*, StTag*> assignmentOfLine_;
};

class CMeshEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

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

inline constexpr StTypeOperations<CMeshParser, CMeshEncoder> kMeshOperations[] = {
    {kTagSimMesh, &CMeshParser::ParseSimMesh, &CMeshParser::ReadSimMesh,
     &CMeshEncoder::EncodeSimMesh},
    {kTagSimLine, &CMeshParser::ParseSimLine, &CMeshParser::ReadSimLine,
     &CMeshEncoder::EncodeSimLine},
    {kTagNodeTbl, &CMeshParser::ParseNodeTableTag, &CMeshParser::ReadNodeTable,
     &CMeshEncoder::EncodeNodeTable},
    {kTagLineDef, &CMeshParser::ParseLineDefTag, &CMeshParser::ReadLineDef,
     &CMeshEncoder::EncodeLineDef},
    {kTagAssignNode, &CMeshParser::ParseAssignNode, &CMeshParser::ReadAssignNode,
     &CMeshEncoder::EncodeAssignNode},
};
