#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/values.h"

// The records that decoding fills and encoding reads back: the node table's entries, the mesh
// record that every tag below a mesh fills, and the values it holds, family by family.
//
// Names held as views look into the document's string or node table, the file image or a
// literal. A table is filled completely before any record takes a view of it and never changes
// afterwards, so one long name that many entries use is held once.

// ---- Node table and lines ----------------------------------------------------------------------

// An entry of the node table, which owns the names.
struct StNode {
  std::int32_t index = 0;
  std::string name;
  StVec4 coords;
};

// A node a line's assignment takes from the node table, at the line's own coordinates.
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

// ---- Vertex assignments and links between meshes ----------------------------------------------

struct StLinkSource {
  std::int32_t word0 = 0;
  std::int32_t word1 = 0;
  std::int32_t value = 0;
};

// Skin slots of a vertex; link targets use the same record for their weights.
struct StSkinVertex {
  std::int32_t influenceCount = 0;
  std::vector<std::int32_t> influenceIndices;  // filled by link-target decoding only
  std::vector<std::string_view> nodeNames;     // views of node-table names
  std::vector<F32Bits> weights;
};

struct StSimLinkTarget {
  // Views the string table (version-2 layout) or the file image (version-1 layout).
  std::string_view sourceMeshName;
  std::uint32_t weightsPerVertex = 0;
  std::vector<std::int32_t> sourceIndices;
  std::vector<std::int32_t> targetIndices;
  std::vector<StSkinVertex> vertexWeights;
};

// ---- Constraints -------------------------------------------------------------------------------

// One entry of a link or fixation tag; the collision vertex groups use it as well.
struct StConstraintLink {
  std::int32_t vertex0 = 0;
  F32Bits value0 = 0;
  std::int32_t vertex1 = 0;
  F32Bits value1 = 0;
  std::uint32_t aux = 0;
  F32Bits value2 = 0;
};

struct StBendStiffnessLink : StConstraintLink {
  std::vector<F32Bits> stiffness;  // always four values after decoding
};

struct StConstraint {
  std::string name;  // "Standard", "Bend", "Stretch", "Fixation" or "BendStiffness"
  std::vector<StConstraintLink> links;
  std::vector<StBendStiffnessLink> stiffnessLinks;
  std::int32_t headerParam = 0;
};

struct StForceEntry {
  std::int32_t vertex = 0;
  F32Bits value = 0;
};

// ---- Collision ---------------------------------------------------------------------------------

struct StCapsule {
  std::uint32_t trailingWord = 0;
  std::string_view name;        // a string-table text
  std::string_view nodeName;    // a node-table name
  std::vector<F32Bits> params;  // eight floats
  F32Bits extraParam = 0;       // tapered capsules only
};

struct StColVtxGroup {
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t indexCount = 0;
  std::uint32_t word4 = 0;
  std::uint32_t headerSize = 0;
  std::vector<StConstraintLink> entries;
  std::vector<std::int32_t> indices;
};

// ---- RCN ---------------------------------------------------------------------------------------

struct StRcnWeight {
  std::int32_t group = 0;
  F32Bits weight = 0;
};

// ---- The mesh record ---------------------------------------------------------------------------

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
