#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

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

// A field of a layout's entry as the form shows it: found by its name in the entry's
// declaration (format/tag_layouts.h; a name declared more than once is taken in turn), with the
// name the form gives it, and whether it is a position in the node table shown by the name rule.
struct StShown {
  std::string_view field;
  std::string_view name;
  bool nodeName = false;
};

constexpr EScalar ScalarOf(::EScalar scalar) {
  switch (scalar) {
    case ::EScalar::kU16:
      return EScalar::kU16;
    case ::EScalar::kU32:
      return EScalar::kU32;
    case ::EScalar::kI32:
      return EScalar::kI32;
    case ::EScalar::kF32:
      return EScalar::kF32;
    case ::EScalar::kU8:
      break;
  }
  throw "a byte is no field of the form";  // not a constant: the build stops here
}

// The form of a layout's entry: the fields it shows, in the form's order. Bytes of the entry
// that it does not show are zero when built (a word version 2 does not carry, or one that the
// writer makes anew).
template <std::size_t Count>
constexpr StEntryForm FormOf(const StEntry& entry, const StShown (&shown)[Count]) {
  static_assert(Count <= std::tuple_size_v<decltype(StEntryForm::fields)>);
  StEntryForm form{entry.size, static_cast<std::uint32_t>(Count), {}};
  for (std::size_t i = 0; i < Count; ++i) {
    std::size_t earlier = 0;
    for (std::size_t j = 0; j < i; ++j) {
      earlier += shown[j].field == shown[i].field ? 1 : 0;
    }
    // By place, not by address: the sanitizers' build cannot compare addresses at compile time.
    std::size_t at = entry.fields.size();
    for (std::size_t f = 0; f < entry.fields.size() && at == entry.fields.size(); ++f) {
      if (std::string_view(entry.fields[f].name) == shown[i].field && earlier-- == 0) {
        at = f;
      }
    }
    if (at == entry.fields.size()) {
      throw "the form shows a field its entry does not declare";  // the build stops here
    }
    const StFieldInfo& found = entry.fields[at];
    form.fields[i] = {shown[i].nodeName ? EScalar::kNodeRef : ScalarOf(found.scalar),
                      found.offset, shown[i].name};
  }
  return form;
}

namespace form {
namespace lo = layout;
inline constexpr StShown kValueShown[] = {{"value", "value"}};
// One signed or unsigned word an entry.
inline constexpr StEntryForm kSigned = FormOf(lo::kSignedWord, kValueShown);
inline constexpr StEntryForm kUnsigned = FormOf(lo::kUnsignedWord, kValueShown);
inline constexpr StShown kSimVertexShown[] = {{"vertex", "vertex"}};
inline constexpr StEntryForm kSimVertex = FormOf(lo::assign_sim_vtx::kEntry, kSimVertexShown);
inline constexpr StShown kLinkSourceShown[] = {
    {"first half-word", "firstHalf"}, {"second half-word", "secondHalf"}, {"value", "value"}};
inline constexpr StEntryForm kLinkSource = FormOf(lo::sim_link_src::kEntry, kLinkSourceShown);
inline constexpr StShown kVectorShown[] = {{"x", "x"}, {"y", "y"}, {"z", "z"}, {"w", "w"}};
inline constexpr StEntryForm kVector = FormOf(lo::skin::kVector, kVectorShown);
inline constexpr StShown kSkinNodeShown[] = {{"node", "node", true}};
inline constexpr StEntryForm kSkinNode = FormOf(lo::skin::kNodeEntry, kSkinNodeShown);
// A slot as it stands: its count word, its node's place in the skin's node list, its weight.
inline constexpr StShown kSlotShown[] = {
    {"influence count", "count"}, {"node", "place"}, {"weight", "weight"}};
inline constexpr StEntryForm kSlot = FormOf(lo::skin::kSlot, kSlotShown);
inline constexpr StShown kForceShown[] = {{"vertex", "vertex"}, {"value", "value"}};
inline constexpr StEntryForm kForceEntry = FormOf(lo::force::kEntry, kForceShown);
inline constexpr StShown kTwoVerticesTwoValues[] = {{"first vertex", "firstVertex"},
                                                    {"second vertex", "secondVertex"},
                                                    {"first value", "firstValue"},
                                                    {"second value", "secondValue"}};
inline constexpr StEntryForm kCollisionEntry = FormOf(lo::col_vtx::kEntry, kTwoVerticesTwoValues);
// The weight count before each weight is made anew when written.
inline constexpr StShown kLinkWeightShown[] = {{"influence index", "influence"},
                                               {"weight", "weight"}};
inline constexpr StEntryForm kLinkWeight =
    FormOf(lo::sim_link_tar::kWeightEntry, kLinkWeightShown);
inline constexpr StShown kRcnWeightShown[] = {{"group", "group"}, {"weight", "weight"}};
inline constexpr StEntryForm kRcnWeight = FormOf(lo::rcn_sub_obj::kWeightEntry, kRcnWeightShown);
// The slot before each line's ends is its position, written anew.
inline constexpr StShown kLineShown[] = {{"first node", "first"}, {"last node", "last"}};
inline constexpr StEntryForm kLine = FormOf(lo::line_def::kEntry, kLineShown);
// The node first, then x, y and z (version 2 has no w).
inline constexpr StShown kLineNodeShown[] = {
    {"node", "node", true}, {"x", "x"}, {"y", "y"}, {"z", "z"}};
inline constexpr StEntryForm kLineNode = FormOf(lo::assign_node::kNarrowEntry, kLineNodeShown);

// A constraint kind's entries, indexed by ConstraintKind.
inline constexpr StShown kLinkConstraintShown[] = {{"first vertex", "firstVertex"},
                                                   {"second vertex", "secondVertex"},
                                                   {"first value", "firstValue"},
                                                   {"second value", "secondValue"},
                                                   {"third value", "thirdValue"}};
inline constexpr StShown kFixationShown[] = {{"vertex", "vertex"}, {"value", "value"}};
inline constexpr StShown kStiffnessShown[] = {
    {"first vertex", "firstVertex"}, {"second vertex", "secondVertex"}, {"word", "word"},
    {"stiffness", "stiffness0"},     {"stiffness", "stiffness1"},       {"stiffness", "stiffness2"},
    {"stiffness", "stiffness3"}};
inline constexpr StEntryForm kConstraintEntries[] = {
    // Standard and Bend.
    FormOf(lo::constraint::link_entry::kEntry, kLinkConstraintShown),
    FormOf(lo::constraint::link_entry::kEntry, kLinkConstraintShown),
    FormOf(lo::constraint::stretch_entry::kEntry, kTwoVerticesTwoValues),
    FormOf(lo::constraint::fixation_entry::kEntry, kFixationShown),
    // BendStiffness: two vertices, a word, four stiffness values.
    FormOf(lo::constraint::stiffness_entry::kEntry, kStiffnessShown),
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
