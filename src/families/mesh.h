#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "families/collision.h"
#include "families/constraint.h"
#include "families/rcn.h"
#include "families/skin.h"
#include "families/vertex_pattern.h"
#include "format/values.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StTag;

// Simulation meshes and lines, the node table, and the mesh record that every tag below a mesh
// fills while it is decoded and that the encoders read back.

// An entry of the node table, which owns the names.
struct StNode {
  std::int32_t index = 0;
  std::string name;
  StVec4 coords;
};

// A node a line's assignment takes from the node table, at the line's own coordinates. The name
// views the table's entry: the table is filled completely before any assignment is read (an
// assignment with an empty table fails) and never changes afterwards, so one long name used by
// many entries is held once.
struct StLineNode {
  std::int32_t index = 0;  // the node-table entry's index
  std::string_view name;
  StVec4 coords;
};

struct StLine {
  std::int32_t firstNode = 0;
  std::int32_t lastNode = 0;
  // The line's first and last node (one entry when they are the same node, none when the line
  // is empty). Only the two ends are ever written, so the nodes between them are not copied:
  // a definition of many long lines stays as small as its entries.
  std::vector<StLineNode> nodes;
};

struct StSimMesh {
  std::int32_t nameIndex = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t auxValue = 0;
  bool flag0 = false;
  bool flag1 = false;
  bool isLine = false;
  std::int32_t objectNameIndex = 0;
  std::int32_t meshNameIndex = 0;
  // Views of string-table texts, taken once every tag is decoded (or the literal "Line").
  std::string_view objectName;
  std::string_view meshName;
  std::vector<std::int32_t> subObjVertices;
  std::vector<std::int32_t> simVertices;
  std::vector<std::int32_t> oldVertices;
  std::vector<std::uint32_t> skinPasteIndices;
  std::vector<StVec4> skinCalcVectors;
  std::vector<StLinkSource> linkSources;
  std::vector<StConstraint> constraints;
  std::vector<StLineNode> lineNodes;
  std::vector<StColVtxGroup> colVtxGroups;
  std::vector<StVec4> skinVectorsA;
  std::vector<StVec4> skinVectorsB;
  std::vector<StSkinVertex> skinVertices;
  std::vector<std::int32_t> rcnValues;
  std::vector<std::uint8_t> rcnGroupSizes;
  std::vector<std::uint8_t> rcnWeightGroupSizes;
  std::vector<std::int32_t> rcnVertexIndices;
  std::vector<StRcnWeight> rcnWeights;
  std::vector<F32Bits> forceValues;
  std::vector<StForceEntry> forceEntries;
  std::uint32_t lineCount = 0;
  std::vector<StLine> lines;
  StSimLinkTarget linkTarget;

  // Position of the first constraint record of the given kind, or -1.
  std::int32_t FindConstraintIndex(const std::string& name) const;

 private:
  // First record of each kind, extended as records are appended, so that every tag of a mesh
  // with many constraint tags finds its record without a scan.
  mutable std::unordered_map<std::string, std::int32_t> constraintKinds_;
  mutable std::size_t constraintsIndexed_ = 0;
};

class CMeshParser {
 public:
  CMeshParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseSimMesh(StTag& tag);
  void ParseSimLine(StTag& tag);
  void ParseNodeTable();
  // Makes sure the line's node assignment is decoded before its definition reads it.
  void DecodeLineAssignment(StTag& lineDef);
  void ParseLineDef(StSimMesh& record);
  void ParseAssignNode(StSimMesh& record);
  static StTag* FindAssignNodeTag(StTag& tag);

  CCursor& cursor;
  CGameCloth& document;

 private:
  // The assignment found for each line, by the line's tag: every definition of a line searches
  // the same subtree, so it is searched once.
  std::unordered_map<const StTag*, StTag*> assignmentOfLine_;
};

class CMeshEncoder {
 public:
  CMeshEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeSimMesh(StEncodedTag& tag);
  void EncodeNodeTable(StEncodedTag& tag);
  void EncodeSimLine(StEncodedTag& tag);
  void EncodeLineDef(StEncodedTag& tag);
  void EncodeAssignNode(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;

 private:
  // Every definition tag of a line writes the same payload (the line's last definition), so it
  // is built once per line and copied.
  std::unordered_map<const StSimMesh*, StCachedPayload> lineDefPayloads_;
};

// Position of the first node with the same name and coordinates equal as floats, or -1.
std::int32_t FindNodeIndexExact(const StLineNode& node, const std::vector<StLineNode>& list);

// First positions of (name, vector) pairs by float equality of the four components, for the
// searches that would otherwise scan a list once per element. A name is given as a key that is
// equal exactly when the names are (the first node-table position of the name), so that long
// names are not hashed per entry. NaN components never match, so such entries are not indexed;
// 0.0 and -0.0 share one key.
class CFloatKeyIndex {
 public:
  void Insert(std::int32_t nameKey, const StVec4& vector, std::int32_t position);
  std::int32_t Find(std::int32_t nameKey, const StVec4& vector) const;

 private:
  struct StKey {
    std::int32_t nameKey;
    F32Bits x, y, z, w;
    bool operator==(const StKey&) const = default;
  };
  struct StKeyHash {
    std::size_t operator()(const StKey& key) const;
  };
  static bool MakeKey(std::int32_t nameKey, const StVec4& vector, StKey& key);

  std::unordered_map<StKey, std::int32_t, StKeyHash> positions_;
};
