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

  // Version 1.
  void ParseAssignSubObj(StTag& tag);
  void ParseAssignSubObjVtx(StTag& tag);
  void ParseAssignSimVtx(StTag& tag);
  void ParseSimLinkSource(StTag& tag);
  void ParseOldVtxSave(StTag& tag);
  void ParseSimLinkTarget(StTag& tag);
  StSimMesh* FindMeshByName(std::string_view name);

  // Version 2.
  void ReadAssignSubObj(StTag& tag, CTagBytes& bytes);
  void ReadAssignSubObjVtx(StTag& tag, CTagBytes& bytes);
  void ReadAssignSimVtx(StTag& tag, CTagBytes& bytes);
  void ReadSimLinkSource(StTag& tag, CTagBytes& bytes);
  void ReadOldVtxSave(StTag& tag, CTagBytes& bytes);
  void ReadSimLinkTarget(StTag& tag, CTagBytes& bytes);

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

class CVertexEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeAssignSubObj(StEncodedTag& tag);
  void EncodeAssignSubObjVtx(StEncodedTag& tag);
  void EncodeAssignSimVtx(StEncodedTag& tag);
  void EncodeSimLinkSource(StEncodedTag& tag);
  void EncodeOldVtxSave(StEncodedTag& tag);
  // Takes the layout of the tags encoded so far: version 2 once a SimMesh_Collection has been
  // written (every link target inside a mesh), and always for records in the version-2 form.
  void EncodeSimLinkTargetTag(StEncodedTag& tag);
  void EncodeSimLinkTarget(StEncodedTag& tag);
  void EncodeSimLinkTargetV1(StEncodedTag& tag);
};

class CPatternParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Neither stacks nor patterns carry anything over (a pattern's word at +16 is regenerated),
  // so nothing needs reading; a pattern outside every mesh has nowhere to go.
  void ReportMissingMesh();
};

class CPatternEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeStacks(StEncodedTag& tag);
  void EncodePattern(StEncodedTag& tag);
};

inline constexpr StTypeOperations<CVertexParser, CVertexEncoder> kVertexOperations[] = {
    {kTagAssignSubObj, &CVertexParser::ParseAssignSubObj, &CVertexParser::ReadAssignSubObj,
     &CVertexEncoder::EncodeAssignSubObj},
    {kTagAssignSubObjVtx, &CVertexParser::ParseAssignSubObjVtx, &CVertexParser::ReadAssignSubObjVtx,
     &CVertexEncoder::EncodeAssignSubObjVtx},
    {kTagAssignSimVtx, &CVertexParser::ParseAssignSimVtx, &CVertexParser::ReadAssignSimVtx,
     &CVertexEncoder::EncodeAssignSimVtx},
    {kTagSimLinkSrc, &CVertexParser::ParseSimLinkSource, &CVertexParser::ReadSimLinkSource,
     &CVertexEncoder::EncodeSimLinkSource},
    {kTagOldVtxSave, &CVertexParser::ParseOldVtxSave, &CVertexParser::ReadOldVtxSave,
     &CVertexEncoder::EncodeOldVtxSave},
    {kTagSimLinkTar, &CVertexParser::ParseSimLinkTarget, &CVertexParser::ReadSimLinkTarget,
     &CVertexEncoder::EncodeSimLinkTargetTag},
};

inline constexpr StTypeOperations<CPatternParser, CPatternEncoder> kPatternOperations[] = {
    {kTagStacks, nullptr, nullptr, &CPatternEncoder::EncodeStacks},
    {kTagPattern, nullptr, nullptr, &CPatternEncoder::EncodePattern},
};
