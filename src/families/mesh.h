#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

struct StNode {
  std::int32_t index = 0;
  std::string name;
  StVec4 coords;
};

struct StLine {
  std::int32_t firstNode = 0;
  std::int32_t lastNode = 0;
  std::vector<StNode> nodes;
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
  std::string objectName;
  std::string meshName;
  std::vector<std::int32_t> subObjVertices;
  std::vector<std::int32_t> simVertices;
  std::vector<std::int32_t> oldVertices;
  std::vector<std::uint32_t> skinPasteIndices;
  std::vector<StVec4> skinCalcVectors;
  std::vector<StLinkSource> linkSources;
  std::vector<StConstraint> constraints;
  std::vector<StNode> lineNodes;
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
};

// Position of the first node with the same name and coordinates equal as floats, or -1.
std::int32_t FindNodeIndexExact(const StNode& node, const std::vector<StNode>& list);
