#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/block_pool.h"
#include "document/file_entries.h"
#include "format/tag_layouts.h"
#include "format/values.h"

// The records that decoding fills and encoding reads back: the node table's entries, the mesh
// record that every tag below a mesh fills, and the values it holds, family by family.
//
// Names and lists held as views look into the document's string or node table, the file image,
// the document's arena (values built or edited in memory) or a literal. A table is filled
// completely before any record takes a view of it and never changes afterwards, so one long
// name that many entries use is held once.

// ---- Node table and lines ----------------------------------------------------------------------

// An entry of the node table, which owns the names.
struct StNode {
  std::int32_t index = 0;
  std::string name;
  StVec4 coords;
};

// A node a line's assignment takes from the node table, at the line's own coordinates.
struct StLineNode {
  // The node-table entry's index; the version-2 form writes it as it is, -1 for none.
  std::int32_t index = 0;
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

// The nodes a line's assignment takes and the lines its definition gives.
struct StLineLists {
  std::vector<StLineNode> lineNodes;
  std::uint32_t lineCount = 0;
  std::vector<StLine> lines;
};

// ---- Vertex assignments and links between meshes ----------------------------------------------

// One SimMesh_Skin tag's vertex slots, seen in the file image: `vertexCount` vertices of
// `slotsPerVertex` slots of 8 bytes (u16 count, u16 reference, f32 weight). Which slots a vertex
// uses follows from their count words, so nothing per vertex is kept beside them.
struct StSkinBlock {
  const std::uint8_t* slots = nullptr;
  std::uint32_t vertexCount = 0;
  std::uint32_t slotsPerVertex = 0;
  // Null: `slots` holds every vertex's slotsPerVertex slots. Set (a skin built from JSON): one
  // u32 a vertex, how many of its slots `slots` holds, vertex after vertex; the rest are zero and
  // written, not held, so that a small document implying many zero slots costs what it says.
  const std::uint8_t* heldSlots = nullptr;
  // The node references as the tag lists them: i32 node-table positions, each checked.
  const std::uint8_t* references = nullptr;
  std::uint32_t referenceCount = 0;

  std::int32_t Reference(std::uint32_t j) const {
    return static_cast<std::int32_t>(EntryU32(
        references + std::size_t{layout::skin::kNodeEntry.size} * j, 0));
  }
};

// A link target's entries seen in the file image: 4-byte indices, and `weightsPerVertex`
// weight entries of 8 bytes (u16 not carried over, u16 index, f32 weight) per target index.
struct StSimLinkTarget {
  // Views the string table (version-2 layout) or the file image (version-1 layout).
  std::string_view sourceMeshName;
  // The version-2 form: the string position written for the name, -1 for none.
  std::int32_t sourceNameIndex = -1;
  std::uint32_t weightsPerVertex = 0;
  CFileEntries sourceIndices{layout::sim_link_tar::kSourceIndices.entrySize};
  CFileEntries targetIndices{layout::sim_link_tar::kTargetIndices.entrySize};
  CFileEntries weights{layout::sim_link_tar::kWeights.entrySize};
};

// ---- Constraints -------------------------------------------------------------------------------

// The entries of a link, fixation or bending-stiffness tag pass through unchanged, so they stay
// in the file image: 16 bytes a standard, bend or stretch link, 8 a fixation, 24 a stiffness.
struct StConstraint {
  ConstraintKind kind = ConstraintKind::kStandard;
  CFileEntries entries{0};
  std::int32_t headerParam = 0;
};

// ---- Collision ---------------------------------------------------------------------------------

struct StCapsule {
  // The positions the tag gives in the string and node tables (version 1: the node's after the
  // clamp); the version-2 form writes them as they are, -1 for none.
  std::int32_t nameIndex = -1;
  std::int32_t nodeIndex = -1;
  std::string_view name;      // a string-table text
  std::string_view nodeName;  // a node-table name
  std::array<F32Bits, layout::capsule::kParamCount> params = {};
  F32Bits extraParam = 0;  // tapered capsules only
  std::uint32_t trailingWord = 0;
};

// A collision vertex group: three words carried over without a meaning the converter knows,
// the length of its fixed part, and its lists as they stand in the file.
struct StColVtxGroup {
  std::uint32_t wordAt12 = 0;
  std::uint32_t wordAt48 = 0;
  std::uint32_t wordAt60 = 0;
  std::uint32_t headerSize = 0;  // the tag's sSize as read
  CFileEntries entries{layout::col_vtx::kEntries.entrySize};  // two vertices and two values
  CFileEntries indices{layout::col_vtx::kIndices.entrySize};
};

// ---- RCN ---------------------------------------------------------------------------------------

struct StRcnWeight {
  std::int32_t group = 0;
  F32Bits weight = 0;
};

// The RCN lists of a mesh, appended to by every RCN tag below it.
struct StRcnGroups {
  std::vector<std::int32_t> rcnValues;
  std::vector<std::uint8_t> rcnGroupSizes;
  std::vector<std::uint8_t> rcnWeightGroupSizes;
  std::vector<std::int32_t> rcnVertexIndices;
  std::vector<StRcnWeight> rcnWeights;
};

// ---- The mesh record ---------------------------------------------------------------------------

// What a record holds, for the document as a whole (CGameCloth::recordForm):
// - kVersion1: decoded from a version-1 file. The encoder derives what version 2 writes: names
//   are looked up again, skin nodes recollected, skin-calculation indices and line ends
//   recomputed, and the tree is rearranged.
// - kVersion2: what a version-2 file holds (read from one, or built). The encoder writes it as it
//   stands: the string and node positions, the skin's node list and slots, the skin-calculation
//   indices, the line ends and the collection's vector count are kept as they are.
enum class RecordForm : std::uint8_t { kVersion1, kVersion2 };

struct StSimMesh {
  // Version 1: the tag's own name index (a line's name; a mesh's is not written). The
  // version-2 form keeps the positions it writes in objectNameIndex and meshNameIndex.
  std::int32_t nameIndex = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t auxValue = 0;
  bool flagAt28 = false;
  bool flagAt32 = false;
  bool isLine = false;
  // Version 1: the sub-object assignment's string positions. The version-2 form: the positions
  // written for the object's and the mesh's names, -1 for a name the table does not hold.
  std::int32_t objectNameIndex = 0;
  std::int32_t meshNameIndex = 0;
  // Views of string-table texts, taken once every tag is decoded (or the literal "Line").
  std::string_view objectName;
  std::string_view meshName;
  CFileEntries subObjVertices{layout::assign_sub_obj_vtx::kVertices.entrySize};
  // The last tag's entries: a word not carried over, the vertex.
  CFileEntries simVertices{layout::assign_sim_vtx::kEntries.entrySize};
  CFileEntries oldVertices{layout::old_vtx_save::kVertices.entrySize};
  CFileEntries skinPasteIndices{layout::skin_list::kSkinPasteValues.entrySize};
  // Version 1: the positions in skinVectorsA that the last skin calculation selected (the
  // vectors there never change, as the list only grows). The version-2 form: the indices as
  // written, -1 for a vector that had no equal.
  CFileEntries skinCalcIndices{layout::skin_list::kSkinCalcIndices.entrySize};
  CFileEntries linkSources{layout::sim_link_src::kEntries.entrySize};  // as they pass through
  SmallVector<StConstraint> constraints;
  CFileEntries skinVectorsA{layout::skin::kVector.size};
  CFileEntries skinVectorsB{layout::skin::kVector.size};
  // Version 1: one block per skin tag, its slots to be rewritten over the nodes they use. The
  // version-2 form: one block as written, its references the node list and its slots the
  // influences over it.
  SmallVector<StSkinBlock> skinBlocks;
  std::array<F32Bits, layout::force::kValueCount> forceValues = {};  // the last force tag's
  CFileEntries forceEntries{layout::force::kEntries.entrySize};
  // The version-2 form: the vector count its SimMesh_Collection gives, which stays when every
  // skin tag has become a Copy_Node (version 1 writes the length of skinVectorsA).
  std::uint32_t skinVectorCount = 0;
  // The record's position among the document's mesh records.
  std::uint32_t recordIndex = 0;

  // What few meshes have beside the rest (a line's lists, collision vertex groups, RCN groups, a
  // link target) lies out of line, made when a tag of theirs is decoded: a file of many small
  // meshes pays for it only where it is. The const forms give empty ones for a record without.
  std::unique_ptr<StLineLists> lineLists;
  std::unique_ptr<std::vector<StColVtxGroup>> colVtxGroups;
  std::unique_ptr<StRcnGroups> rcn;
  std::unique_ptr<StSimLinkTarget> linkTarget;

  StLineLists& Lines() { return Made(lineLists); }
  const StLineLists& Lines() const { return OrNone(lineLists); }
  std::vector<StColVtxGroup>& ColVtxGroups() { return Made(colVtxGroups); }
  const std::vector<StColVtxGroup>& ColVtxGroups() const { return OrNone(colVtxGroups); }
  StRcnGroups& Rcn() { return Made(rcn); }
  const StRcnGroups& Rcn() const { return OrNone(rcn); }
  StSimLinkTarget& LinkTarget() { return Made(linkTarget); }
  const StSimLinkTarget& LinkTarget() const { return OrNone(linkTarget); }

  // Position of the first constraint record of the kind, or -1.
  std::int32_t FindConstraintIndex(ConstraintKind kind) const;

  QVR_POOLED(StSimMesh)

 private:
  template <typename T>
  static T& Made(std::unique_ptr<T>& part) {
    if (part == nullptr) {
      part = std::make_unique<T>();
    }
    return *part;
  }
  template <typename T>
  static const T& OrNone(const std::unique_ptr<T>& part) {
    static const T kNone;
    return part != nullptr ? *part : kNone;
  }

  // First record of each kind, extended as records are appended, so that every tag of a mesh
  // with many constraint tags finds its record without a scan.
  mutable std::array<std::int32_t, kConstraintKindCount> firstOfKind_ = {-1, -1, -1, -1, -1};
  mutable std::size_t constraintsIndexed_ = 0;
};
