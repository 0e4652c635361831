#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/tag_layouts.h"
#include "format/tag_types.h"

// The JSON form's vocabulary: the keys, and how the entries of every list a record holds as file
// bytes stand in the document (each entry's fields by name, scalar kind and offset, reached from
// the layout declarations here alone). The objects' members are declared in json_mapping.h;
// docs/json-format.md describes the form for users and docs/qvr.schema.json, generated from it,
// for editors.

namespace qvrjson {

// The value of the document's "format" member: what it is, and in which edition.
inline constexpr std::string_view kFormatName = "qvr JSON 1";

// ---- The document ------------------------------------------------------------------------------

namespace key {
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kStrings = "strings";
inline constexpr std::string_view kNodes = "nodes";
inline constexpr std::string_view kMeshes = "meshes";
inline constexpr std::string_view kTree = "tree";
// A text that is not UTF-8: {"bytes": ...}.
inline constexpr std::string_view kBytes = "bytes";

// A tag of the tree.
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kMesh = "mesh";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kCopies = "copies";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kNode = "node";
inline constexpr std::string_view kParams = "params";
inline constexpr std::string_view kExtraParam = "extraParam";
inline constexpr std::string_view kTrailingWord = "trailingWord";
inline constexpr std::string_view kChildren = "children";

// The sections of a mesh.
inline constexpr std::string_view kMeshName = "meshName";
inline constexpr std::string_view kObjectName = "objectName";
inline constexpr std::string_view kVertexCount = "vertexCount";
inline constexpr std::string_view kAuxValue = "auxValue";
inline constexpr std::string_view kFlagAt28 = "flagAt28";
inline constexpr std::string_view kFlagAt32 = "flagAt32";
inline constexpr std::string_view kSkinVectorCount = "skinVectorCount";
inline constexpr std::string_view kSubObjVertices = "subObjVertices";
inline constexpr std::string_view kSimVertices = "simVertices";
inline constexpr std::string_view kOldVertices = "oldVertices";
inline constexpr std::string_view kLinkSources = "linkSources";
inline constexpr std::string_view kSkin = "skin";
inline constexpr std::string_view kSkinCalc = "skinCalc";
inline constexpr std::string_view kSkinPaste = "skinPaste";
inline constexpr std::string_view kForce = "force";
inline constexpr std::string_view kConstraints = "constraints";
inline constexpr std::string_view kRcnValues = "rcnValues";
inline constexpr std::string_view kRcnGroups = "rcnGroups";
inline constexpr std::string_view kLinkTarget = "linkTarget";
inline constexpr std::string_view kCollisionGroups = "collisionGroups";
inline constexpr std::string_view kLines = "lines";
inline constexpr std::string_view kLineNodes = "lineNodes";

// Inside the sections of a mesh.
inline constexpr std::string_view kValues = "values";
inline constexpr std::string_view kEntries = "entries";
inline constexpr std::string_view kHeaderParam = "headerParam";
inline constexpr std::string_view kSlotsPerVertex = "slotsPerVertex";
inline constexpr std::string_view kVectorsA = "vectorsA";
inline constexpr std::string_view kVectorsB = "vectorsB";
inline constexpr std::string_view kInfluences = "influences";
inline constexpr std::string_view kSlots = "slots";
inline constexpr std::string_view kGroups = "groups";
inline constexpr std::string_view kWeightGroups = "weightGroups";
inline constexpr std::string_view kSourceMesh = "sourceMesh";
inline constexpr std::string_view kWeightsPerVertex = "weightsPerVertex";
inline constexpr std::string_view kSourceIndices = "sourceIndices";
inline constexpr std::string_view kTargetIndices = "targetIndices";
inline constexpr std::string_view kWeights = "weights";
inline constexpr std::string_view kFixedPart = "fixedPart";
inline constexpr std::string_view kWordAt12 = "wordAt12";
inline constexpr std::string_view kWordAt48 = "wordAt48";
inline constexpr std::string_view kWordAt60 = "wordAt60";
inline constexpr std::string_view kIndices = "indices";
}  // namespace key

// ---- The sections of a mesh (their members: json_mapping.h) ----------------------------------

constexpr std::uint64_t TypeBit(std::uint32_t eType) {
  return std::uint64_t{1} << eType;
}

// The constraint tags of a mesh: its "constraints" section is written when it has one.
inline constexpr std::uint64_t kConstraintWriters =
    TypeBit(kTagCtStdLink) | TypeBit(kTagCtBendLink) | TypeBit(kTagCtFixation) |
    TypeBit(kTagCtStretchLink) | TypeBit(kTagBendingStiffness);

// ---- Entries of the lists held as file bytes ---------------------------------------------------

enum class EScalar : std::uint8_t {
  kU16,
  kU32,
  kI32,
  kF32,
  kNodeRef,  // an i32 position in the node table, shown by the name rule
};

struct StEntryField {
  EScalar scalar;
  std::uint32_t offset;   // in the entry
  std::string_view name;  // what it is, for a consumer that names an entry's fields
};

// A list's entries as the document shows them: each one scalar, or an array of its fields in
// this order. Bytes of an entry that no field names are zero when built (a word version 2 does
// not carry, or one that the writer makes anew).
struct StEntryForm {
  std::uint32_t entrySize;
  std::uint32_t fieldCount;
  std::array<StEntryField, 7> fields;

  bool Scalar() const { return fieldCount == 1; }
};

// The entries' fields are reached from the layout declarations (format/tag_layouts.h) here and
// nowhere else, so that the forms follow the layouts.
constexpr StEntryField U16At(const U16Field& field, std::string_view name) {
  return {EScalar::kU16, field.offset, name};
}
constexpr StEntryField U32At(const U32Field& field, std::string_view name) {
  return {EScalar::kU32, field.offset, name};
}
constexpr StEntryField I32At(const I32Field& field, std::string_view name) {
  return {EScalar::kI32, field.offset, name};
}
constexpr StEntryField F32At(std::uint32_t offset, std::string_view name) {
  return {EScalar::kF32, offset, name};
}
constexpr StEntryField NodeAt(std::uint32_t offset, std::string_view name) {
  return {EScalar::kNodeRef, offset, name};
}

namespace form {
namespace lo = layout;
// One signed or unsigned word an entry.
inline constexpr StEntryForm kSigned{4, 1, {{{EScalar::kI32, 0, "value"}}}};
inline constexpr StEntryForm kUnsigned{4, 1, {{{EScalar::kU32, 0, "value"}}}};
inline constexpr StEntryForm kSimVertex{
    lo::assign_sim_vtx::kEntries.entrySize, 1, {{I32At(lo::assign_sim_vtx::kVertex, "vertex")}}};
inline constexpr StEntryForm kLinkSource{
    lo::sim_link_src::kEntries.entrySize,
    3,
    {{U16At(lo::sim_link_src::kFirstHalf, "firstHalf"),
      U16At(lo::sim_link_src::kSecondHalf, "secondHalf"), I32At(lo::sim_link_src::kValue, "value")}}};
// x, y, z, w.
inline constexpr StEntryForm kVector{
    lo::skin::kVectors.entrySize,
    4,
    {{F32At(0, "x"), F32At(4, "y"), F32At(8, "z"), F32At(12, "w")}}};
inline constexpr StEntryForm kSkinNode{lo::skin::kNodes.entrySize, 1, {{NodeAt(0, "node")}}};
// A slot as it stands: its count word, its node's place in the skin's node list, its weight.
inline constexpr StEntryForm kSlot{lo::skin::kSlots.entrySize,
                                   3,
                                   {{U16At(lo::skin::kSlotCount, "count"),
                                     U16At(lo::skin::kSlotNode, "place"),
                                     F32At(lo::skin::kSlotWeight.offset, "weight")}}};
inline constexpr StEntryForm kForceEntry{
    lo::force::kEntries.entrySize,
    2,
    {{U32At(lo::force::kEntryVertex, "vertex"),
      F32At(lo::force::kEntryValue.offset, "value")}}};
inline constexpr StEntryForm kCollisionEntry{
    lo::col_vtx::kEntries.entrySize,
    4,
    {{U32At(lo::col_vtx::kEntryFirstVertex, "firstVertex"),
      U32At(lo::col_vtx::kEntrySecondVertex, "secondVertex"),
      F32At(lo::col_vtx::kEntryFirstValue.offset, "firstValue"),
      F32At(lo::col_vtx::kEntrySecondValue.offset, "secondValue")}}};
// The weight count before each weight is made anew when written.
inline constexpr StEntryForm kLinkWeight{
    lo::sim_link_tar::kWeights.entrySize,
    2,
    {{U16At(lo::sim_link_tar::kInfluenceIndex, "influence"),
      F32At(lo::sim_link_tar::kWeight.offset, "weight")}}};
inline constexpr StEntryForm kRcnWeight{
    lo::rcn_sub_obj::kWeights.entrySize,
    2,
    {{U32At(lo::rcn_sub_obj::kWeightGroup, "group"),
      F32At(lo::rcn_sub_obj::kWeight.offset, "weight")}}};
// The slot before each line's ends is its position, written anew.
inline constexpr StEntryForm kLine{
    lo::line_def::kEntries.entrySize,
    2,
    {{I32At(lo::line_def::kFirstNode, "first"), I32At(lo::line_def::kLastNode, "last")}}};
// The node first, then x, y and z (version 2 has no w).
inline constexpr StEntryForm kLineNode{
    lo::assign_node::kEntries.entrySize,
    4,
    {{NodeAt(lo::assign_node::kNode.offset, "node"), F32At(lo::assign_node::kCoords, "x"),
      F32At(lo::assign_node::kCoords + 4, "y"), F32At(lo::assign_node::kCoords + 8, "z")}}};

// A constraint kind's entries, indexed by ConstraintKind.
inline constexpr StEntryForm kLinkConstraint{
    16,
    5,
    {{U16At(lo::constraint::link_entry::kFirstVertex, "firstVertex"),
      U16At(lo::constraint::link_entry::kSecondVertex, "secondVertex"),
      F32At(lo::constraint::link_entry::kFirstValue.offset, "firstValue"),
      F32At(lo::constraint::link_entry::kSecondValue.offset, "secondValue"),
      F32At(lo::constraint::link_entry::kThirdValue.offset, "thirdValue")}}};
inline constexpr StEntryForm kConstraintEntries[] = {
    // Standard and Bend.
    kLinkConstraint,
    kLinkConstraint,
    // Stretch.
    {16,
     4,
     {{U32At(lo::constraint::stretch_entry::kFirstVertex, "firstVertex"),
       U32At(lo::constraint::stretch_entry::kSecondVertex, "secondVertex"),
       F32At(lo::constraint::stretch_entry::kFirstValue.offset, "firstValue"),
       F32At(lo::constraint::stretch_entry::kSecondValue.offset, "secondValue")}}},
    // Fixation.
    {8,
     2,
     {{U32At(lo::constraint::fixation_entry::kVertex, "vertex"),
       F32At(lo::constraint::fixation_entry::kValue.offset, "value")}}},
    // BendStiffness: two vertices, a word, four stiffness values.
    {24,
     7,
     {{U16At(lo::constraint::stiffness_entry::kFirstVertex, "firstVertex"),
       U16At(lo::constraint::stiffness_entry::kSecondVertex, "secondVertex"),
       U32At(lo::constraint::stiffness_entry::kWord, "word"),
       F32At(lo::constraint::stiffness_entry::kStiffness, "stiffness0"),
       F32At(lo::constraint::stiffness_entry::kStiffness + 4, "stiffness1"),
       F32At(lo::constraint::stiffness_entry::kStiffness + 8, "stiffness2"),
       F32At(lo::constraint::stiffness_entry::kStiffness + 12, "stiffness3")}}},
};
static_assert(std::size(kConstraintEntries) == kConstraintKindCount);
}  // namespace form

constexpr const StEntryForm& ConstraintEntryForm(ConstraintKind kind) {
  return form::kConstraintEntries[static_cast<std::size_t>(kind)];
}

// ---- Fixed counts ------------------------------------------------------------------------------

inline constexpr std::size_t kForceValueCount = 4;
inline constexpr std::size_t kCapsuleParamCount = layout::capsule::kParamCount;
// A collision group keeps a fixed part of 80 bytes when it had one, else 96.
inline constexpr std::uint32_t kShortFixedPart = layout::col_vtx::kShortFixedPart;
inline constexpr std::uint32_t kLongFixedPart = layout::col_vtx::kFixedPart;
// A mesh's RCN values come in fours, four for each of its SimMesh_RCN tags in version 1: the
// tag's size gives their number back only in fours.
inline constexpr std::size_t kRcnValuesPerTag = layout::rcn::kValuesPerTag;
// A group of a SimMesh_RCNSubObj tag counts its entries in a byte.
inline constexpr std::size_t kMostGroupEntries = 255;

}  // namespace qvrjson
