#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "families/skin.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// Vertex assignments, links between meshes, saved vertices, stacks and patterns.

struct StLinkSource {
  std::int32_t word0 = 0;
  std::int32_t word1 = 0;
  std::int32_t value = 0;
};

struct StSimLinkTarget {
  // Views the string table (version-2 layout) or the file image (version-1 layout), both of which
  // outlive the conversion: many link targets naming one long text hold it once.
  std::string_view sourceMeshName;
  std::uint32_t weightsPerVertex = 0;
  std::vector<std::int32_t> sourceIndices;
  std::vector<std::int32_t> targetIndices;
  std::vector<StSkinVertex> vertexWeights;
};

class CVertexParser {
 public:
  CVertexParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseAssignSubObj(StSimMesh& mesh);
  void ParseAssignSubObjVtx(StSimMesh& mesh);
  void ParseAssignSimVtx(StSimMesh& mesh);
  void ParseSimLinkSource(StSimMesh& mesh);
  void ParseOldVtxSave(StSimMesh& mesh);
  void ParseSimLinkTarget(StSimMesh& mesh);
  StSimMesh* FindMeshByName(std::string_view name);

  CCursor& cursor;
  CGameCloth& document;

 private:
  // The search over the root's children, answered from an index of the meshes decoded so far.
  // Names are keyed by the first string-table position of their text, so that equal texts meet
  // under one key and a lookup by table position needs no hashing of the text.
  void RefreshMeshIndex();
  StSimMesh* FindMeshByKey(std::int32_t key);

  std::size_t indexedStringCount_ = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, std::int32_t> firstStringPosition_;
  std::vector<std::int32_t> stringKey_;  // per string-table entry: the first position of its text
  std::unordered_map<std::int32_t, StSimMesh*> meshByKey_;
  std::size_t indexedRootChildren_ = 0;
  bool blockedByBadName_ = false;      // a scanned mesh's name index lies outside the string table
  std::uint64_t unbackedVectors_ = 0;  // zero skin vectors made from vertex counts so far
};

class CPatternParser {
 public:
  CPatternParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseStacks();
  void ParsePattern(StTag& tag);

  CCursor& cursor;
  CGameCloth& document;
};

class CVertexEncoder {
 public:
  CVertexEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeAssignSubObj(StEncodedTag& tag);
  void EncodeAssignSubObjVtx(StEncodedTag& tag);
  void EncodeAssignSimVtx(StEncodedTag& tag);
  void EncodeSimLinkSource(StEncodedTag& tag);
  void EncodeOldVtxSave(StEncodedTag& tag);
  void EncodeSimLinkTarget(StEncodedTag& tag);
  void EncodeSimLinkTargetV1(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};

class CPatternEncoder {
 public:
  CPatternEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeStacks(StEncodedTag& tag);
  void EncodePattern(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
