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

  // Version 1 keeps the tag's name index for the names resolved once every tag is decoded;
  // version 2 names the mesh by the position it holds.
  void ParseSimMesh(StTag& tag);
  void ParseSimLine(StTag& tag);
  // Reads the table unless one has been read already (version 2: from its String children).
  void ParseNodeTable(StTag& tag);
  // Version 1 decodes the line's node assignment first, then the definition; the line is the
  // parent of the definition in the walk that decodes it. Version 2 keeps the ends as written.
  void ParseLineDef(StTag& tag);
  // Version 1 takes the entries in either layout, for the record of the tag's parent in the walk;
  // version 2 reads the narrow layout it writes.
  void ParseAssignNode(StTag& tag);

  // The first node assignment below a tag in pre-order, and its parent.
  struct StFoundTag {
    StTag* tag = nullptr;
    StTag* parent = nullptr;
  };
  static StFoundTag FindAssignNodeTag(StTag& tag);

 private:
  void ReadNodeTableWalk();
  void DecodeLineAssignment();
  void ReadLineEntries(StSimMesh& record);

  // The assignment found for each line, by the line's tag: every definition of a line searches
  // the same subtree, so it is searched once.
  std::unordered_map<const StTag*, StFoundTag> assignmentOfLine_;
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
