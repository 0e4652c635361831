#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "families/family.h"
#include "format/tag_types.h"

// Vertex assignments, links between meshes, saved vertices, stacks and patterns.

class CVertexParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Each reads the tag by its version's layout.
  void ParseAssignSubObj(StTag& tag);
  void ParseAssignSubObjVtx(StTag& tag);
  void ParseAssignSimVtx(StTag& tag);
  void ParseSimLinkSource(StTag& tag);
  void ParseOldVtxSave(StTag& tag);
  // Version 1 finds the source mesh and checks every index; version 2 keeps what it holds.
  void ParseSimLinkTarget(StTag& tag);
  StSimMesh* FindMeshByName(std::string_view name);

 private:
  void ParseWrittenSimLinkTarget(StTag& tag);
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

class CVertexEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeAssignSubObj(StEncodedTag& tag);
  void EncodeAssignSubObjVtx(StEncodedTag& tag);
  void EncodeAssignSimVtx(StEncodedTag& tag);
  void EncodeSimLinkSource(StEncodedTag& tag);
  void EncodeOldVtxSave(StEncodedTag& tag);
  void EncodeSimLinkTarget(StEncodedTag& tag);
  void EncodeSimLinkTargetV1(StEncodedTag& tag);
};

class CPatternParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Neither stacks nor patterns carry anything over (a pattern's word at +16 is regenerated), so
  // nothing needs reading; a pattern outside every mesh has nowhere to go.
  void ReportMissingMesh();
};

class CPatternEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeStacks(StEncodedTag& tag);
  void EncodePattern(StEncodedTag& tag);
};
