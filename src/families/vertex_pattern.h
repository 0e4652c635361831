#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "families/family.h"

// Vertex assignments, links between meshes, saved vertices, stacks and patterns.

class CVertexParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseAssignSubObj(StSimMesh& mesh);
  void ParseAssignSubObjVtx(StSimMesh& mesh);
  void ParseAssignSimVtx(StSimMesh& mesh);
  void ParseSimLinkSource(StSimMesh& mesh);
  void ParseOldVtxSave(StSimMesh& mesh);
  void ParseSimLinkTarget(StSimMesh& mesh);
  StSimMesh* FindMeshByName(std::string_view name);

 private:
  // The search over the root's children, answered from an index of the meshes decoded so far.
  // Names are keyed by the first string-table position of their text (the document's string
  // index finds it), so that equal texts meet under one key.
  void RefreshMeshIndex();
  StSimMesh* FindMeshByKey(std::int32_t key);

  std::size_t indexedStringCount_ = static_cast<std::size_t>(-1);
  std::unordered_map<std::int32_t, StSimMesh*> meshByKey_;
  std::size_t indexedRootChildren_ = 0;
  bool blockedByBadName_ = false;      // a scanned mesh's name index lies outside the string table
  std::uint64_t unbackedVectors_ = 0;  // zero skin vectors made from vertex counts so far
};

class CPatternParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);
  void ParseStacks();
  void ParsePattern();
  // A pattern outside every mesh has nowhere to go.
  void ReportMissingMesh();
};

class CVertexEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write. Link targets take
  // the layout of `sourceVersion`, the version of the tags encoded so far.
  bool Encode(StEncodedTag& tag, std::uint32_t sourceVersion);

  void EncodeAssignSubObj(StEncodedTag& tag);
  void EncodeAssignSubObjVtx(StEncodedTag& tag);
  void EncodeAssignSimVtx(StEncodedTag& tag);
  void EncodeSimLinkSource(StEncodedTag& tag);
  void EncodeOldVtxSave(StEncodedTag& tag);
  void EncodeSimLinkTarget(StEncodedTag& tag);
  void EncodeSimLinkTargetV1(StEncodedTag& tag);
};

class CPatternEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeStacks(StEncodedTag& tag);
  void EncodePattern(StEncodedTag& tag);
};
