#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "format/layout.h"
#include "format/tag_types.h"
#include "format/values.h"

// The payload layouts of every tag type the converter reads or writes, each declared once: the
// version-1 layouts the decoders read and the version-2 layouts the encoders write and the
// version-2 decoders read back. Offsets of tag fields count from the tag's first byte (its
// eType), offsets of entry fields from the entry's first byte. A field's name says what it
// holds, as a failure reason names it ("the vertex count runs past the end of ...").
//
// A version-2 encoder writes its fields in offset order; the bytes between two fields, and
// between the last field and the end of the fixed part, are zero. Its lists follow the fixed
// part, which ends at the tag's sSize.

template <typename T>
struct StField {
  std::uint32_t offset;
  const char* name;
};
using U16Field = StField<std::uint16_t>;
using U32Field = StField<std::uint32_t>;
using I32Field = StField<std::int32_t>;
using F32Field = StField<F32Bits>;

// A NUL-terminated text at an offset.
struct StTextField {
  std::uint32_t offset;
  const char* name;
};

// A list of entries of one size, wherever the layout puts it.
struct StList {
  std::uint32_t entrySize;
  const char* name;
};

namespace layout {

// Version 2 has no fourth header word: the root and the container types carry their child count
// as the first payload word, where the version-1 header had it.
inline constexpr U32Field kChildCount{kChildCountWord, "child count"};

// ---- The document's own structure ------------------------------------------------------------

namespace root::v2 {
inline constexpr U32Field kFormatWord{16, "format word"};
inline constexpr std::uint32_t kFormat = 0x00010000u;
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace root::v2

// The tables whose children carry texts (StrTbl, NodeTbl, ColIDTbl), as version 1 is walked:
// the first child 32 bytes into the table whatever its sSize says, each next one its
// sTotalSize further on.
namespace string_children::v1 {
inline constexpr std::uint32_t kFirstChild = 32;
inline constexpr U32Field kChildTotalSize{kTotalSizeWord, "total size"};
}  // namespace string_children::v1

// String: a zero word, then the text. The same in both versions; version 2 pads the text.
namespace string {
inline constexpr StTextField kText{16, "text"};
inline constexpr std::uint32_t kFixedPart = 16;
}  // namespace string

namespace str_tbl {
namespace v1 {
inline constexpr U32Field kStringCount{12, "string count"};  // the child count
}
namespace v2 {
inline constexpr U32Field kStringCount{16, "string count"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
}  // namespace str_tbl

namespace copy_node {
namespace v1 {
inline constexpr U32Field kCopyWord{16, "copy index"};  // its low 16 bits, signed
}
namespace v2 {
inline constexpr I32Field kCopyIndex{16, "copy index"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
}  // namespace copy_node

namespace collection::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kSkinVectorCount{20, "skin vector count"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace collection::v2

// ---- Meshes, lines and the node table ----------------------------------------------------------

namespace sim_mesh {
namespace v1 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr U32Field kFlagAt28{28, "flag at +28"};
inline constexpr U32Field kFlagAt32{32, "flag at +32"};
}  // namespace v1
namespace v2 {
inline constexpr I32Field kMeshNameIndex{16, "mesh name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr U32Field kFlagAt28{28, "flag at +28"};
inline constexpr U32Field kFlagAt32{32, "flag at +32"};
inline constexpr std::uint32_t kFixedPart = 48;
}  // namespace v2
}  // namespace sim_mesh

namespace sim_line {
namespace v1 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
}  // namespace v1
namespace v2 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
}  // namespace sim_line

namespace node_tbl {
namespace v1 {
inline constexpr U32Field kNodeCount{16, "node count"};
}
namespace v2 {
inline constexpr U32Field kNodeCount{16, "node count"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
}  // namespace node_tbl

// SimLine_LineDef: the same in both versions, but for the padding version 2 adds.
namespace line_def {
inline constexpr U32Field kLineCount{12, "line count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the entries begin
inline constexpr StList kEntries{12, "line list"};
inline constexpr U32Field kSlot{0, "slot"};
inline constexpr I32Field kFirstNode{4, "first node"};
inline constexpr I32Field kLastNode{8, "last node"};
}  // namespace line_def

namespace assign_node {
inline constexpr U32Field kNodeCount{12, "node count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the entries begin
namespace v1 {
// The look-ahead that tells the layouts apart: the first entry's node index in the narrow
// layout (its z in the wide one), and the word after it (the wide layout's w, zero).
inline constexpr U32Field kLookAheadNode{28, "first node"};
inline constexpr U32Field kLookAheadW{32, "first w"};
inline constexpr StList kWideEntries{20, "node list"};
inline constexpr I32Field kWideNode{0, "node"};
inline constexpr std::uint32_t kWideCoords = 4;  // x, y, z, w
}  // namespace v1
// The narrow layout, the only one version 2 writes.
inline constexpr StList kEntries{16, "node list"};
inline constexpr std::uint32_t kCoords = 0;  // x, y, z
inline constexpr I32Field kNode{12, "node"};
}  // namespace assign_node

// ---- Vertex assignments and links --------------------------------------------------------------

namespace assign_sub_obj {
inline constexpr I32Field kObjectNameIndex{16, "object name index"};
inline constexpr I32Field kMeshNameIndex{20, "mesh name index"};
inline constexpr std::uint32_t kFixedPart = 32;  // version 2
}  // namespace assign_sub_obj

namespace assign_sub_obj_vtx {
inline constexpr U32Field kVertexCount{16, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the vertices begin, in both versions
inline constexpr StList kVertices{4, "vertex list"};
}  // namespace assign_sub_obj_vtx

namespace assign_sim_vtx {
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the entries begin, in both versions
// A word not carried over (written as zero), then the vertex.
inline constexpr StList kEntries{8, "vertex list"};
inline constexpr I32Field kVertex{4, "vertex"};
namespace v2 {
inline constexpr U32Field kOne{12, "leading word"};
inline constexpr I32Field kMeshNameIndex{16, "mesh name index"};
}  // namespace v2
}  // namespace assign_sim_vtx

// SimMesh_SimLinkSrc: entries of a u16, a u16 and an i32, carried as they are.
namespace sim_link_src {
inline constexpr U32Field kSourceCount{12, "source count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the entries begin, in both versions
inline constexpr StList kEntries{8, "source list"};
inline constexpr U16Field kFirstHalf{0, "first half-word"};
inline constexpr U16Field kSecondHalf{2, "second half-word"};
inline constexpr I32Field kValue{4, "value"};
namespace v2 {
inline constexpr U32Field kZero{16, "zero word"};
}
}  // namespace sim_link_src

namespace old_vtx_save {
inline constexpr U32Field kVertexCount{12, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the vertices begin, in both versions
inline constexpr StList kVertices{4, "vertex list"};
}  // namespace old_vtx_save

// SimMesh_SimLinkTar: the counts, then the source indices, the target indices and, for every
// target index, `weightsPerVertex` weight entries.
namespace sim_link_tar {
// Version 1 names the source mesh in a text field of this many bytes (a longer name is written
// whole, and pushes the counts back).
namespace v1 {
inline constexpr StTextField kSourceName{12, "source mesh name"};
inline constexpr std::uint32_t kSourceNameField = 128;
inline constexpr U32Field kSourceCount{140, "source count"};
inline constexpr U32Field kTargetCount{144, "target count"};
inline constexpr U32Field kWeightsPerVertex{148, "weight count"};
inline constexpr std::uint32_t kFixedPart = 160;
}  // namespace v1
namespace v2 {
inline constexpr I32Field kSourceNameIndex{12, "source mesh name index"};
inline constexpr U32Field kSourceCount{16, "source count"};
inline constexpr U32Field kTargetCount{20, "target count"};
inline constexpr U32Field kWeightsPerVertex{24, "weight count"};
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
inline constexpr StList kSourceIndices{4, "source index list"};
inline constexpr StList kTargetIndices{4, "target index list"};
// The weight count (regenerated when written), an influence index and the weight.
inline constexpr StList kWeights{8, "weight list"};
inline constexpr U16Field kWeightCount{0, "weight count"};
inline constexpr U16Field kInfluenceIndex{2, "influence index"};
inline constexpr F32Field kWeight{4, "weight"};
}  // namespace sim_link_tar

// ---- Stacks and patterns -----------------------------------------------------------------------

namespace stacks::v2 {
inline constexpr std::uint32_t kFixedPart = 16;  // the child count alone, unpadded
}

namespace pattern::v2 {
inline constexpr I32Field kKind{16, "kind word"};
inline constexpr std::int32_t kOfMesh = -1;
inline constexpr std::int32_t kOfLine = 0;
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace pattern::v2

// ---- Collision ---------------------------------------------------------------------------------

namespace cols::v2 {
inline constexpr I32Field kMinusOne{16, "leading word"};
inline constexpr std::uint32_t kFixedPart = 64;
}  // namespace cols::v2

namespace col_pack::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kShapeType{20, "shape type"};  // the type of the pack's first child
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace col_pack::v2

// Capsule_Standard and Capsule_Tapered: the same fields in both versions; version 2 adds zero
// bytes after them.
namespace capsule {
inline constexpr I32Field kNameIndex{12, "name index"};
inline constexpr I32Field kNodeIndex{16, "node index"};
inline constexpr std::uint32_t kParams = 20;  // eight floats
inline constexpr int kParamCount = 8;
constexpr F32Field Param(int i) {
  return F32Field{kParams + 4 * static_cast<std::uint32_t>(i), "parameters"};
}
inline constexpr F32Field kTaperedExtra{52, "extra parameter"};
inline constexpr U32Field kStandardTrailingWord{52, "trailing word"};
inline constexpr U32Field kTaperedTrailingWord{56, "trailing word"};
inline constexpr std::uint32_t kStandardFixedPart = 96;  // version 2
inline constexpr std::uint32_t kTaperedFixedPart = 112;  // version 2
}  // namespace capsule

// SimMesh_ColVtx: the same fields in both versions; the lists begin at the tag's sSize.
namespace col_vtx {
inline constexpr U32Field kWordAt12{12, "word at +12"};
inline constexpr U32Field kWordAt48{48, "word at +48"};
inline constexpr U32Field kEntryCount{52, "entry count"};
inline constexpr U32Field kIndexCount{56, "index count"};
inline constexpr U32Field kWordAt60{60, "word at +60"};
// Two vertices and two values, carried as they are.
inline constexpr StList kEntries{16, "entry list"};
inline constexpr U32Field kEntryFirstVertex{0, "first vertex"};
inline constexpr U32Field kEntrySecondVertex{4, "second vertex"};
inline constexpr F32Field kEntryFirstValue{8, "first value"};
inline constexpr F32Field kEntrySecondValue{12, "second value"};
inline constexpr StList kIndices{4, "index list"};
// Version 2 keeps a fixed part of 80 bytes; any other becomes 96.
inline constexpr std::uint32_t kShortFixedPart = 80;
inline constexpr std::uint32_t kFixedPart = 96;
}  // namespace col_vtx

namespace col_id_tbl {
namespace v1 {
inline constexpr U32Field kEntryCount{16, "entry count"};
}
namespace v2 {
inline constexpr U32Field kEntryCount{16, "entry count"};  // the child count again
inline constexpr std::uint32_t kFixedPart = 32;
}  // namespace v2
}  // namespace col_id_tbl

// ColIDInfo: a fixed body, whatever version 1 held.
namespace col_id_info::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kFirstOne{20, "first one"};
inline constexpr U32Field kSecondOne{24, "second one"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr std::uint32_t kZeroTail = 8;  // zero bytes after the fixed part
}  // namespace col_id_info::v2

// ---- Constraints -------------------------------------------------------------------------------

namespace force {
inline constexpr U32Field kEntryCount{12, "entry count"};
inline constexpr std::uint32_t kValues = 16;  // four floats
constexpr F32Field Value(std::size_t i) {
  return F32Field{kValues + 4 * static_cast<std::uint32_t>(i), "values"};
}
// A vertex and a value, carried as they are.
inline constexpr StList kEntries{8, "entry list"};
inline constexpr U32Field kEntryVertex{0, "vertex"};
inline constexpr F32Field kEntryValue{4, "value"};
namespace v1 {
inline constexpr std::uint32_t kFixedPart = 48;  // where the entries begin
}
namespace v2 {
inline constexpr U32Field kZero{32, "zero word"};
inline constexpr std::uint32_t kFixedPart = 48;
}  // namespace v2
}  // namespace force

// The link, fixation and stiffness tags: an entry count, for some a header parameter, then the
// entries, carried as they are. One row per kind below.
namespace constraint {
inline constexpr U32Field kEntryCount{12, "entry count"};
inline constexpr I32Field kHeaderParam{16, "header parameter"};
namespace v2 {
inline constexpr F32Field kStiffnessOne{20, "stiffness word"};  // SimMesh_BendingStiffness only
}
// The fields of each kind's entries.
namespace link_entry {  // standard and bend links
inline constexpr U16Field kFirstVertex{0, "first vertex"};
inline constexpr U16Field kSecondVertex{2, "second vertex"};
inline constexpr F32Field kFirstValue{4, "first value"};
inline constexpr F32Field kSecondValue{8, "second value"};
inline constexpr F32Field kThirdValue{12, "third value"};
}  // namespace link_entry
namespace stretch_entry {
inline constexpr U32Field kFirstVertex{0, "first vertex"};
inline constexpr U32Field kSecondVertex{4, "second vertex"};
inline constexpr F32Field kFirstValue{8, "first value"};
inline constexpr F32Field kSecondValue{12, "second value"};
}  // namespace stretch_entry
namespace fixation_entry {
inline constexpr U32Field kVertex{0, "vertex"};
inline constexpr F32Field kValue{4, "value"};
}  // namespace fixation_entry
namespace stiffness_entry {
inline constexpr U16Field kFirstVertex{0, "first vertex"};
inline constexpr U16Field kSecondVertex{2, "second vertex"};
inline constexpr U32Field kWord{4, "word"};
inline constexpr std::uint32_t kStiffness = 8;  // four floats
inline constexpr int kStiffnessCount = 4;
}  // namespace stiffness_entry
}  // namespace constraint

}  // namespace layout

// The kinds of constraint record, one per tag type.
enum class ConstraintKind : std::uint8_t { kStandard, kBend, kStretch, kFixation, kBendStiffness };

struct StConstraintLayout {
  ConstraintKind kind;
  std::uint32_t eType;
  const char* name;           // the kind as users see it
  std::uint32_t entrySize;    // bytes per entry, the same in both versions
  std::uint32_t entriesAtV1;  // where version 1 has the entries
  bool headerParam;           // the entry count is followed by a header parameter
  std::uint32_t fixedPartV2;  // where version 2 has the entries
};

// Indexed by the kind.
inline constexpr StConstraintLayout kConstraintLayouts[] = {
    // Two 16-bit vertices and three values.
    {ConstraintKind::kStandard, kTagCtStdLink, "Standard", 16, 32, true, 32},
    {ConstraintKind::kBend, kTagCtBendLink, "Bend", 16, 32, true, 32},
    // Two 32-bit vertices and two values.
    {ConstraintKind::kStretch, kTagCtStretchLink, "Stretch", 16, 16, false, 16},
    // A vertex and a value.
    {ConstraintKind::kFixation, kTagCtFixation, "Fixation", 8, 16, false, 16},
    // Two 16-bit vertices, a word and four stiffness values; version 2 adds a one after the
    // header parameter.
    {ConstraintKind::kBendStiffness, kTagBendingStiffness, "BendStiffness", 24, 32, true, 32},
};
inline constexpr std::size_t kConstraintKindCount = std::size(kConstraintLayouts);

constexpr const StConstraintLayout& ConstraintLayoutOf(ConstraintKind kind) {
  return kConstraintLayouts[static_cast<std::size_t>(kind)];
}
// The row of a constraint tag type, or null for another type.
constexpr const StConstraintLayout* ConstraintLayoutOfType(std::uint32_t eType) {
  for (const StConstraintLayout& row : kConstraintLayouts) {
    if (row.eType == eType) {
      return &row;
    }
  }
  return nullptr;
}

namespace layout {

// ---- Skin --------------------------------------------------------------------------------------

// SimMesh_Skin: V first vectors, V second vectors, the node references, then V vertices of
// `slotsPerVertex` slots.
namespace skin {
inline constexpr U32Field kNodeCount{12, "node count"};
inline constexpr U32Field kSlotsPerVertex{20, "slot count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the lists begin, in both versions
inline constexpr StList kVectors{16, "skin vector list"};
inline constexpr StList kNodes{4, "node list"};
inline constexpr StList kSlots{8, "slot list"};
inline constexpr U16Field kSlotCount{0, "influence count"};
inline constexpr U16Field kSlotNode{2, "node"};
inline constexpr F32Field kSlotWeight{4, "weight"};
namespace v1 {
inline constexpr U32Field kVectorCount{16, "vector count"};
}
namespace v2 {
// The mesh's vertex count, not the skin's: the number of vectors follows from the tag's size.
inline constexpr U32Field kMeshVertexCount{16, "vertex count"};
inline constexpr U32Field kOne{24, "fourth word"};
}  // namespace v2
}  // namespace skin

// SimMesh_SkinCalc and SimMesh_SkinPaste: a count, then 4-byte entries from +16 in both versions.
namespace skin_list {
inline constexpr U32Field kCount{12, "entry count"};
inline constexpr std::uint32_t kFixedPart = 16;
inline constexpr StList kSkinCalcIndices{4, "index list"};
inline constexpr StList kSkinPasteValues{4, "value list"};
}  // namespace skin_list

// ---- RCN ---------------------------------------------------------------------------------------

namespace rcn {
inline constexpr std::uint32_t kValues = 16;  // the values, four per SimMesh_RCN tag of the mesh
inline constexpr int kValuesPerTag = 4;
constexpr I32Field Value(int i) {
  return I32Field{kValues + 4 * static_cast<std::uint32_t>(i), "values"};
}
inline constexpr StList kValueList{4, "value list"};
}  // namespace rcn

// SimMesh_RCNSubObj: two blocks, each its group sizes (a byte each), aligned to 4, then the
// groups' entries in order.
namespace rcn_sub_obj {
inline constexpr U32Field kGroupCount{16, "group count"};
inline constexpr U32Field kWeightGroupCount{20, "weighted group count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the blocks begin, in both versions
inline constexpr StList kGroupSizes{1, "group size list"};
inline constexpr StList kVertexReferences{4, "vertex reference list"};
inline constexpr StList kWeightGroupSizes{1, "weighted group size list"};
inline constexpr StList kWeights{8, "weighted reference list"};
inline constexpr U32Field kWeightGroup{0, "group"};
inline constexpr F32Field kWeight{4, "weight"};
inline constexpr std::uint32_t kBlockAlignment = 4;
namespace v2 {
inline constexpr U32Field kGroupBlockLength{24, "group block length"};
inline constexpr U32Field kWeightBlockLength{28, "weight block length"};
}  // namespace v2
}  // namespace rcn_sub_obj

}  // namespace layout
