/*
 * Declares, as constant tables, how each object of the JSON form maps onto the records in memory,
 * and answers questions about those tables. A member's row gives its key, its kind of value, the
 * condition under which it belongs in the object and, for many, an accessor that turns an untyped
 * record pointer into a typed reference. That reference names how the value is stored, so one
 * table can serve both reading and building. MappingOf gives an object's rows, MemberNamed turns a
 * key into a row's index, and ConditionHolds decides whether the row applies. Lists kept as
 * vectors of records go through small stores that convert entries to and from the file's byte
 * layout.
 */
#include "json/json_mapping.h"

#include <array>
#include <utility>
#include <vector>

namespace qvrjson {

namespace {

using EStore = StValueRef::EStore;

// ---- Where values lie ----------------------------------------------------------------------------

StValueRef RefTo(std::uint32_t& word) {
  // The address loses its type here, so the store kind beside it is the only record of what it
  // points to; the two must agree in each overload.
  return {EStore::kWord, &word};
}
// The overloads take non-const references, which bind to the exact type only. A field of a type
// without an overload therefore fails to compile instead of being converted. There is none for
// float: the form's floats are held as 32-bit words.
StValueRef RefTo(std::int32_t& word) {
  return {EStore::kSigned, &word};
}
StValueRef RefTo(bool& flag) {
  return {EStore::kFlag, &flag};
}
StValueRef RefTo(CFileEntries& entries) {
  return {EStore::kEntries, &entries};
}
// The reference is to the view itself, not to its characters. Writing through it replaces the
// view, so the characters must be owned elsewhere and outlive the record's use.
StValueRef RefTo(std::string_view& text) {
  return {EStore::kText, &text};
}
// The length travels with the pointer, since the array's type is lost; the other overloads for
// single values leave it at its default.
template <std::size_t Count>
StValueRef RefTo(std::array<std::uint32_t, Count>& words) {
  return {EStore::kWords, words.data(), Count};
}

// Left without a definition, so that At given anything but a pointer to a member stops the build.
template <typename>
struct MemberOf;
// Takes the record's type out of the pointer's own type: for &StSimMesh::vertexCount it gives
// StSimMesh, so a row need not name the record a second time.
template <typename Record, typename Field>
struct MemberOf<Field Record::*> {
  using RecordType = Record;
};

// The accessor of a field of the record itself.
template <auto Field>
StValueRef At(void* record, EAccess /*access*/) {
  using Record = typename MemberOf<decltype(Field)>::RecordType;
  // The cast is unchecked. The record passed must be the type that declares the field, which
  // depends on the mapping: a StSimMesh for the mesh, skin and force rows, a StConstraint,
  // StSimLinkTarget, StColVtxGroup or StTagValues for the others.
  return RefTo(static_cast<Record*>(record)->*Field);
}

// An unchecked cast like the one in At; it is right only for records of the mesh mapping.
StSimMesh& MeshOf(void* record) {
  return *static_cast<StSimMesh*>(record);
}

// A list of the mesh that few meshes have, made when the build writes into it.
template <typename Lists, Lists& (StSimMesh::*Made)(), const Lists& (StSimMesh::*Held)() const>
Lists& ListsOf(void* record, EAccess access) {
  StSimMesh& mesh = MeshOf(record);
  // Only a write calls the non-const getter, which makes the list; any other access goes through
  // the const one. The const_cast just gives both branches one return type, so a reference
  // obtained for reading must not be written through.
  return access == EAccess::kWrite ? (mesh.*Made)() : const_cast<Lists&>((mesh.*Held)());
}

// Rcn is named twice because it is overloaded: the template's parameter types pick the non-const
// getter for Made and the const one for Held.
StRcnGroups& RcnOf(void* record, EAccess access) {
  return ListsOf<StRcnGroups, &StSimMesh::Rcn, &StSimMesh::Rcn>(record, access);
}
// Lines and line nodes live in the same StLineLists, so both sections reach their data through
// this one function.
StLineLists& LinesOf(void* record, EAccess access) {
  return ListsOf<StLineLists, &StSimMesh::Lines, &StSimMesh::Lines>(record, access);
}

// ---- Lists held as records -------------------------------------------------------------------------

void PutWord(std::uint8_t* at, std::uint32_t value) {
  // Lowest byte first, whatever the host's own byte order: 0x01020304 is stored as 04 03 02 01.
  // Writing by bytes also means that the address needs no alignment.
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// A mesh's RCN values, signed words in fours.
constexpr StListStore kRcnValues{
    [](const void* record) -> std::uint64_t {
      // A store is three functions: the list's length, one entry written out as bytes, and the
      // whole list taken back from bytes, with an error text or nothing as the result. Each casts
      // the record itself, so it must be handed the type it expects, here a StRcnGroups.
      return static_cast<const StRcnGroups*>(record)->rcnValues.size();
    },
    [](const void* record, std::uint64_t i, std::uint8_t* entry) {
      // The index is not checked; it must be below the length that the first function gives.
      PutWord(entry,
              static_cast<std::uint32_t>(static_cast<const StRcnGroups*>(record)->rcnValues[i]));
    },
    [](void* record, std::span<const std::uint8_t> entries,
       std::uint64_t count) -> std::optional<std::string> {
      // Tested before anything is changed, so a refused list leaves the old values in place. Eight
      // values pass, six leave a remainder of two and are refused, and none at all passes and
      // empties the list.
      if (count % kRcnValuesPerTag != 0) {
        return "expected RCN values in fours, not " + std::to_string(count) +
               ": a SimMesh_RCN tag's size gives their number back only in fours";
      }
      std::vector<std::int32_t>& values = static_cast<StRcnGroups*>(record)->rcnValues;
      // Replaces the whole list: a longer one from before is cut, and every remaining value is
      // overwritten below.
      values.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        // Entries are four bytes with no gap, so value 3 is read at byte 12; the span must hold 4
        // * count bytes.
        values[i] = static_cast<std::int32_t>(EntryU32(entries.data() + 4 * i, 0));
      }
      return std::nullopt;
    }};

// A line's ends, [first, last]; the slot before them is the line's position, written anew.
constexpr StListStore kLines{
    [](const void* record) -> std::uint64_t {
      const auto& lines = *static_cast<const StLineLists*>(record);
      // The count is kept apart from the vector and the two may differ. The smaller one keeps
      // every index inside the vector: a count of 5 with 3 lines held gives 3.
      return std::min<std::uint64_t>(lines.lineCount, lines.lines.size());
    },
    [](const void* record, std::uint64_t i, std::uint8_t* entry) {
      const StLine& line = static_cast<const StLineLists*>(record)->lines[i];
      // Only the two ends are put into the entry; its other bytes stay as the caller left them.
      PutWord(entry + layout::line_def::kFirstNode.offset,
              static_cast<std::uint32_t>(line.firstNode));
      PutWord(entry + layout::line_def::kLastNode.offset,
              static_cast<std::uint32_t>(line.lastNode));
    },
    [](void* record, std::span<const std::uint8_t> entries,
       std::uint64_t count) -> std::optional<std::string> {
      auto& lines = *static_cast<StLineLists*>(record);
      // Set together with the vector's size, because the length function takes the smaller of the
      // two and would otherwise hide new lines.
      lines.lineCount = static_cast<std::uint32_t>(count);
      lines.lines.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        // The step comes from the form and the offsets from the layout; the form takes its entry
        // size from that same layout, so the two stay in agreement.
        const std::uint8_t* entry = entries.data() + form::kLine.entrySize * i;
        lines.lines[i].firstNode =
            static_cast<std::int32_t>(EntryU32(entry, layout::line_def::kFirstNode.offset));
        lines.lines[i].lastNode =
            static_cast<std::int32_t>(EntryU32(entry, layout::line_def::kLastNode.offset));
      }
      return std::nullopt;
    }};

// A line's nodes: the node, then x, y and z.
constexpr StListStore kLineNodes{
    [](const void* record) -> std::uint64_t {
      return static_cast<const StLineLists*>(record)->lineNodes.size();
    },
    [](const void* record, std::uint64_t i, std::uint8_t* entry) {
      namespace an = layout::assign_node;
      const StLineNode& node = static_cast<const StLineLists*>(record)->lineNodes[i];
      // The index is signed in the record and is stored as the same 32 bits; the cast back on
      // reading restores a negative one.
      PutWord(entry + an::kNode.offset, static_cast<std::uint32_t>(node.index));
      // Coordinates are copied as words, never as floating-point values, so each bit pattern comes
      // through unchanged.
      PutWord(entry + an::kCoords, node.coords.x);
      PutWord(entry + an::kCoords + 4, node.coords.y);
      PutWord(entry + an::kCoords + 8, node.coords.z);
    },
    [](void* record, std::span<const std::uint8_t> entries,
       std::uint64_t count) -> std::optional<std::string> {
      namespace an = layout::assign_node;
      auto& nodes = static_cast<StLineLists*>(record)->lineNodes;
      nodes.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + form::kLineNode.entrySize * i;
        nodes[i].index = static_cast<std::int32_t>(EntryU32(entry, an::kNode.offset));
        // The entry has no fourth coordinate, so it is set to zero here instead of keeping what an
        // earlier node at this place had.
        nodes[i].coords = StVec4{EntryU32(entry, an::kCoords), EntryU32(entry, an::kCoords + 4),
                                 EntryU32(entry, an::kCoords + 8), 0};
      }
      return std::nullopt;
    }};

// ---- The declarations ------------------------------------------------------------------------------

constexpr std::uint64_t kCapsules = TypeBit(kTagCapsuleStandard) | TypeBit(kTagCapsuleTapered);

// The container types whose children the tree lists (the tables' children are their tables).
constexpr std::uint64_t kContainersWithChildren = [] {
  // One bit a tag type in a 64-bit mask. The loop stops at 64 because TypeBit may not shift by the
  // word's full width, and at the table's end because kTagTypes is indexed by the type.
  std::uint64_t bits = 0;
  for (std::uint32_t eType = 0; eType < 64 && eType < kTagTypes.size(); ++eType) {
    if (kTagTypes[eType].container && eType != kTagStrTbl && eType != kTagNodeTbl) {
      bits |= TypeBit(eType);
    }
  }
  return bits;
}();

// Rows are filled by position: key, kind, whether the member is required, condition, tag types,
// accessor, entry form, fixed length, object mapping, codec, the keys it depends on, and the
// description. A field added to the middle of StMember shifts every row. Meshes and the tree
// depend on the strings and nodes because their names are looked up in those tables.
constexpr StMember kDocumentMembers[] = {
    {key::kFormat, EValueKind::kFormat, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {}, "`\"qvr JSON 1\"`: the form and its edition"},
    {key::kStrings, EValueKind::kTexts, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {},
     "the string table, every entry in order, duplicates and all: texts"},
    {key::kNodes, EValueKind::kTexts, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {}, "the node table's names, in order: texts"},
    {key::kMeshes, EValueKind::kObjects, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kMesh, ECodec::kNone, {key::kStrings, key::kNodes},
     "one object for each SimMesh and SimLine tag, in the order of the tags in the file"},
    {key::kTree, EValueKind::kCodec, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kTree, {key::kStrings, key::kNodes},
     "the root's children: the tag tree's skeleton, in the order of the file"},
};

// A mesh's section is in the document exactly when a tag of the mesh writes it; the
// constraints are the one section a mesh may lack all the same (a constraint tag without a
// record of its kind is written as its bare header).
constexpr StMember Section(std::string_view key, EValueKind kind, std::uint64_t writers,
                           Accessor at, std::string_view what, const StEntryForm* form = nullptr,
                           EMapping object = EMapping::kDocument) {
  // The default mapping, kDocument, is a filler: rows whose kind is not an object, a list of
  // objects or the constraint kinds all carry it, and it says nothing about them.
  return StMember{key,    kind,  true, ECondition::kMeshWrites, writers, at, form, 0,
                  object, ECodec::kNone, {},  what};
}

// One shared bit between a row's writers and the mesh's tag types is enough. A mesh with just a
// SimMesh and a Skin tag has meshName, vertexCount, auxValue, both flags and skin, but no
// objectName, which needs a SimLine or AssignSubObj tag.
constexpr StMember kMeshMembers[] = {
    Section(key::kMeshName, EValueKind::kStringName,
            TypeBit(kTagSimMesh) | TypeBit(kTagAssignSubObj) | TypeBit(kTagAssignSimVtx),
            At<&StSimMesh::meshNameIndex>, "a name (string table)"),
    Section(key::kObjectName, EValueKind::kStringName,
            TypeBit(kTagSimLine) | TypeBit(kTagAssignSubObj), At<&StSimMesh::objectNameIndex>,
            "a name (string table)"),
    Section(key::kVertexCount, EValueKind::kU32,
            TypeBit(kTagSimMesh) | TypeBit(kTagSimLine) | TypeBit(kTagSkin),
            At<&StSimMesh::vertexCount>, "unsigned 32 bits"),
    Section(key::kAuxValue, EValueKind::kU32, TypeBit(kTagSimMesh) | TypeBit(kTagSimLine),
            At<&StSimMesh::auxValue>, "unsigned 32 bits"),
    Section(key::kFlagAt28, EValueKind::kBool, TypeBit(kTagSimMesh), At<&StSimMesh::flagAt28>,
            "`true` or `false`"),
    Section(key::kFlagAt32, EValueKind::kBool, TypeBit(kTagSimMesh), At<&StSimMesh::flagAt32>,
            "`true` or `false`"),
    Section(key::kSkinVectorCount, EValueKind::kU32, TypeBit(kTagCollection),
            At<&StSimMesh::skinVectorCount>, "unsigned 32 bits"),
    Section(key::kSubObjVertices, EValueKind::kEntries, TypeBit(kTagAssignSubObjVtx),
            At<&StSimMesh::subObjVertices>, "signed 32-bit integers", &form::kSigned),
    Section(key::kSimVertices, EValueKind::kEntries, TypeBit(kTagAssignSimVtx),
            At<&StSimMesh::simVertices>, "signed 32-bit integers", &form::kSimVertex),
    Section(key::kOldVertices, EValueKind::kEntries, TypeBit(kTagOldVtxSave),
            At<&StSimMesh::oldVertices>, "signed 32-bit integers", &form::kSigned),
    Section(key::kLinkSources, EValueKind::kEntries, TypeBit(kTagSimLinkSrc),
            At<&StSimMesh::linkSources>, "entries `[u16, u16, i32]`", &form::kLinkSource),
    Section(key::kSkin, EValueKind::kObject, TypeBit(kTagSkin), nullptr, "see below", nullptr,
            EMapping::kSkin),
    Section(key::kSkinCalc, EValueKind::kEntries, TypeBit(kTagSkinCalc),
            At<&StSimMesh::skinCalcIndices>,
            "signed 32-bit integers: positions in `skin.vectorsA`, -1 for a vector that had no "
            "equal",
            &form::kSigned),
    Section(key::kSkinPaste, EValueKind::kEntries, TypeBit(kTagSkinPaste),
            At<&StSimMesh::skinPasteIndices>, "unsigned 32-bit integers", &form::kUnsigned),
    Section(key::kForce, EValueKind::kObject, TypeBit(kTagForce),
            [](void* record, EAccess) { return StValueRef{EStore::kRecord, record}; },
            "`{\"values\": [4 floats], \"entries\": [[vertex u32, value float], ...]}`", nullptr,
            EMapping::kForce),
    StMember{key::kConstraints, EValueKind::kKinds, false, ECondition::kMeshWrites,
             kConstraintWriters,
             [](void* record, EAccess) { return StValueRef{EStore::kRecord, record}; },
             nullptr, 0, EMapping::kConstraint, ECodec::kNone, {}, "see below"},
    Section(key::kRcnValues, EValueKind::kEntries, TypeBit(kTagRcn),
            [](void* record, EAccess access) {
              // The reference holds the whole StRcnGroups, not its vector, because the store's
              // functions cast to that type. The store kRcnValues is a different thing from the
              // key of the same name.
              return StValueRef{EStore::kList, &RcnOf(record, access), 0, &kRcnValues};
            },
            "signed 32-bit integers, in fours", &form::kSigned),
    Section(key::kRcnGroups, EValueKind::kObject, TypeBit(kTagRcnSubObj),
            [](void* record, EAccess access) {
              // The same record as for the RCN values, this time as the object whose rows are
              // kRcnGroupMembers. A write to either section makes the record that both use.
              return StValueRef{EStore::kRecord, &RcnOf(record, access)};
            },
            "`{\"groups\": [[i32, ...], ...], \"weightGroups\": [[[group u32, weight float], "
            "...], ...]}`, each group of at most 255 entries",
            nullptr, EMapping::kRcnGroups),
    Section(key::kLinkTarget, EValueKind::kObject, TypeBit(kTagSimLinkTar),
            [](void* record, EAccess access) {
              // Points at the StSimLinkTarget that the accessors in kLinkTargetMembers cast to, so
              // these two must change together.
              return StValueRef{
                  EStore::kRecord,
                  &ListsOf<StSimLinkTarget, &StSimMesh::LinkTarget, &StSimMesh::LinkTarget>(
                      record, access)};
            },
            "see below", nullptr, EMapping::kLinkTarget),
    Section(key::kCollisionGroups, EValueKind::kObjects, TypeBit(kTagColVtx),
            [](void* record, EAccess access) {
              // This is the vector of groups, not a group. The accessors in kCollisionGroupMembers
              // expect a single StColVtxGroup, so they must be given an element of it and never
              // this pointer.
              return StValueRef{EStore::kRecord,
                                &ListsOf<std::vector<StColVtxGroup>, &StSimMesh::ColVtxGroups,
                                         &StSimMesh::ColVtxGroups>(record, access)};
            },
            "one object for each SimMesh_ColVtx tag of the mesh, in the order of the tags",
            nullptr, EMapping::kCollisionGroup),
    Section(key::kLines, EValueKind::kEntries, TypeBit(kTagLineDef),
            [](void* record, EAccess access) {
              // The container is the same for lines and line nodes; the store passed with it is
              // what selects the list.
              return StValueRef{EStore::kList, &LinesOf(record, access), 0, &kLines};
            },
            "entries `[first, last]`, signed 32 bits: the ends as written (-1 for an end that "
            "matched no node)",
            &form::kLine),
    Section(key::kLineNodes, EValueKind::kEntries, TypeBit(kTagAssignNode),
            [](void* record, EAccess access) {
              return StValueRef{EStore::kList, &LinesOf(record, access), 0, &kLineNodes};
            },
            "entries `[node, x, y, z]`: a name (node table) and three floats", &form::kLineNode),
};

// The skin has no record of its own: its accessors cast to StSimMesh, so the mesh is what they
// must be given. Influences depend on the node list and the slot count, which give their pairs a
// meaning and a limit.
constexpr StMember kSkinMembers[] = {
    {key::kNodes, EValueKind::kEntries, true, ECondition::kAlways, 0, nullptr, &form::kSkinNode,
     0, EMapping::kDocument, ECodec::kNone, {}, "the skin's node list: names of the node table"},
    {key::kSlotsPerVertex, EValueKind::kU32, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {}, "the slots each vertex has"},
    {key::kVectorsA, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimMesh::skinVectorsA>, &form::kVector, 0, EMapping::kDocument, ECodec::kNone, {},
     "one `[x, y, z, w]` of floats a vertex"},
    {key::kVectorsB, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimMesh::skinVectorsB>, &form::kVector, 0, EMapping::kDocument, ECodec::kNone, {},
     "one `[x, y, z, w]` of floats a vertex"},
    {key::kInfluences, EValueKind::kCodec, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kInfluences, {key::kNodes, key::kSlotsPerVertex},
     "one entry a vertex: its `[node, weight]` pairs, at most `slotsPerVertex`"},
};

// Like the skin, these accessors read the mesh itself, which is why the force section passes its
// record on unchanged. The fixed length of 4 belongs to the values; the entries may be of any
// number.
constexpr StMember kForceMembers[] = {
    {key::kValues, EValueKind::kFloats, true, ECondition::kAlways, 0,
     At<&StSimMesh::forceValues>, nullptr, static_cast<std::uint32_t>(kForceValueCount),
     EMapping::kDocument, ECodec::kNone, {}, "four floats"},
    {key::kEntries, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimMesh::forceEntries>, &form::kForceEntry, 0, EMapping::kDocument, ECodec::kNone, {},
     "entries `[vertex u32, value float]`"},
};

// The entries' form is the kind's (ConstraintEntryForm).
constexpr StMember kConstraintMembers[] = {
    {key::kHeaderParam, EValueKind::kI32, true, ECondition::kHeaderParam, 0,
     At<&StConstraint::headerParam>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "signed 32 bits (Standard, Bend and BendStiffness only)"},
    {key::kEntries, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StConstraint::entries>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "the kind's entries"},
};

// Both are lists of lists, which a single entry form cannot describe. The codec handles the outer
// list, and the form describes one entry of an inner one.
constexpr StMember kRcnGroupMembers[] = {
    {key::kGroups, EValueKind::kCodec, true, ECondition::kAlways, 0, nullptr, &form::kSigned, 0,
     EMapping::kDocument, ECodec::kGroups, {}, "arrays of signed 32-bit integers"},
    {key::kWeightGroups, EValueKind::kCodec, true, ECondition::kAlways, 0, nullptr,
     &form::kRcnWeight, 0, EMapping::kDocument, ECodec::kWeightGroups, {},
     "arrays of `[group u32, weight float]`"},
};

// The weights are one flat list, tied to two other members: 3 target indices with weightsPerVertex
// 4 call for 12 entries.
constexpr StMember kLinkTargetMembers[] = {
    {key::kSourceMesh, EValueKind::kStringName, true, ECondition::kAlways, 0,
     At<&StSimLinkTarget::sourceNameIndex>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "a name (string table)"},
    {key::kWeightsPerVertex, EValueKind::kU32, true, ECondition::kAlways, 0,
     At<&StSimLinkTarget::weightsPerVertex>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "unsigned 32 bits"},
    {key::kSourceIndices, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimLinkTarget::sourceIndices>, &form::kUnsigned, 0, EMapping::kDocument,
     ECodec::kNone, {}, "unsigned 32-bit integers"},
    {key::kTargetIndices, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimLinkTarget::targetIndices>, &form::kUnsigned, 0, EMapping::kDocument,
     ECodec::kNone, {}, "unsigned 32-bit integers"},
    {key::kWeights, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StSimLinkTarget::weights>, &form::kLinkWeight, 0, EMapping::kDocument, ECodec::kNone, {},
     "`[influence u16, weight float]` entries, `weightsPerVertex` of them for each target "
     "index"},
};

// The record is one group, so these rows are used once for each SimMesh_ColVtx tag. The fixed part
// has a kind of its own, not plain kU32, because just two sizes are valid for it.
constexpr StMember kCollisionGroupMembers[] = {
    {key::kFixedPart, EValueKind::kFixedPart, true, ECondition::kAlways, 0,
     At<&StColVtxGroup::headerSize>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "80 or 96, the bytes before the lists"},
    {key::kWordAt12, EValueKind::kU32, true, ECondition::kAlways, 0, At<&StColVtxGroup::wordAt12>,
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "unsigned 32 bits"},
    {key::kWordAt48, EValueKind::kU32, true, ECondition::kAlways, 0, At<&StColVtxGroup::wordAt48>,
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "unsigned 32 bits"},
    {key::kWordAt60, EValueKind::kU32, true, ECondition::kAlways, 0, At<&StColVtxGroup::wordAt60>,
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "unsigned 32 bits"},
    {key::kEntries, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StColVtxGroup::entries>, &form::kCollisionEntry, 0, EMapping::kDocument, ECodec::kNone,
     {}, "entries `[vertex u32, vertex u32, value, value]`"},
    {key::kIndices, EValueKind::kEntries, true, ECondition::kAlways, 0,
     At<&StColVtxGroup::indices>, &form::kSigned, 0, EMapping::kDocument, ECodec::kNone, {},
     "signed 32-bit integers"},
};

// At cannot reach these fields, since a C++ member pointer cannot name a member of a member. This
// goes through the capsule first, then applies the pointer; it fits its signed 32-bit fields only.
StValueRef CapsuleField(void* record, std::int32_t StCapsule::*field) {
  return RefTo(static_cast<StTagValues*>(record)->capsule.*field);
}

// The type has no condition, and it decides which other rows apply. A tapered capsule has name,
// node, params, extraParam and trailingWord; a standard one has the same without extraParam.
constexpr StMember kTagMembers[] = {
    {key::kType, EValueKind::kTagType, true, ECondition::kAlways, 0, At<&StTagValues::type>,
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "a tag type: its name or its number"},
    {key::kMesh, EValueKind::kMeshIndex, true, ECondition::kTagIs,
     TypeBit(kTagSimMesh) | TypeBit(kTagSimLine), At<&StTagValues::mesh>, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {},
     "the position in `meshes` of the mesh the tag makes; each mesh is made by one tag"},
    {key::kText, EValueKind::kText, true, ECondition::kTagIs, TypeBit(kTagString),
     At<&StTagValues::text>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "its text"},
    {key::kCopies, EValueKind::kCopyType, true, ECondition::kTagIs, TypeBit(kTagCopyNode),
     At<&StTagValues::copies>, nullptr, 0, EMapping::kDocument, ECodec::kNone, {},
     "the type it stands for, a name or a signed 16-bit number"},
    {key::kName, EValueKind::kStringName, true, ECondition::kTagIs, kCapsules,
     [](void* record, EAccess) { return CapsuleField(record, &StCapsule::nameIndex); }, nullptr,
     0, EMapping::kDocument, ECodec::kNone, {}, "a name (string table)"},
    {key::kNode, EValueKind::kNodeName, true, ECondition::kTagIs, kCapsules,
     [](void* record, EAccess) { return CapsuleField(record, &StCapsule::nodeIndex); }, nullptr,
     0, EMapping::kDocument, ECodec::kNone, {}, "a name (node table)"},
    {key::kParams, EValueKind::kFloats, true, ECondition::kTagIs, kCapsules,
     [](void* record, EAccess) { return RefTo(static_cast<StTagValues*>(record)->capsule.params); },
     nullptr, static_cast<std::uint32_t>(kCapsuleParamCount), EMapping::kDocument, ECodec::kNone,
     {}, "eight floats"},
    {key::kExtraParam, EValueKind::kF32, true, ECondition::kTagIs, TypeBit(kTagCapsuleTapered),
     [](void* record, EAccess) {
       // The accessor does not look at the tag's type; the row's type mask alone keeps this value
       // out of a standard capsule.
       return RefTo(static_cast<StTagValues*>(record)->capsule.extraParam);
     },
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "a float (tapered only)"},
    {key::kTrailingWord, EValueKind::kU32, true, ECondition::kTagIs, kCapsules,
     [](void* record, EAccess) {
       return RefTo(static_cast<StTagValues*>(record)->capsule.trailingWord);
     },
     nullptr, 0, EMapping::kDocument, ECodec::kNone, {}, "unsigned 32 bits"},
    {key::kChildren, EValueKind::kCodec, false, ECondition::kTagIs, kContainersWithChildren,
     nullptr, nullptr, 0, EMapping::kDocument, ECodec::kTree, {},
     "the tags below it (an empty list on any tag)"},
};

// Stands in for a text that is not valid UTF-8, which a JSON string cannot carry directly. The
// byte E9, for instance, becomes the character U+00E9, so each byte can be had back from its
// character.
constexpr StMember kBytesTextMembers[] = {
    {key::kBytes, EValueKind::kText, true, ECondition::kAlways, 0, nullptr, nullptr, 0,
     EMapping::kDocument, ECodec::kNone, {},
     "characters U+0000 to U+00FF, each standing for one byte"},
};

// Keeps whole slots where the influences' usual form has pairs. The place is a position in the
// skin's own node list, not a name, and a vertex with 4 slots lists 4 triples, unused ones
// included.
constexpr StMember kRawVertexMembers[] = {
    {key::kSlots, EValueKind::kEntries, true, ECondition::kAlways, 0, nullptr, &form::kSlot, 0,
     EMapping::kDocument, ECodec::kNone, {},
     "every slot as it stands: `[count, place, weight]`, `slotsPerVertex` of them"},
};

// Must stand in the order of EMapping's enumerators, because MappingOf and the key tables use the
// enumerator's number as the index here.
constexpr StMapping kMappings[] = {
    {EMapping::kDocument, "document", kDocumentMembers},
    {EMapping::kMesh, "mesh", kMeshMembers,
     "not a section of a mesh (see docs/json-format.md for them)"},
    {EMapping::kSkin, "skin", kSkinMembers},
    {EMapping::kForce, "force", kForceMembers},
    {EMapping::kConstraint, "constraint", kConstraintMembers},
    {EMapping::kRcnGroups, "rcnGroups", kRcnGroupMembers},
    {EMapping::kLinkTarget, "linkTarget", kLinkTargetMembers},
    {EMapping::kCollisionGroup, "collisionGroup", kCollisionGroupMembers},
    {EMapping::kTag, "tag", kTagMembers},
    {EMapping::kBytesText, "bytesText", kBytesTextMembers},
    {EMapping::kRawVertex, "rawVertex", kRawVertexMembers},
};
// Catches a missing or surplus mapping but not two in the wrong order, so a new one has to be
// placed by hand.
static_assert(std::size(kMappings) == kMappingCount);

// The key tables, made once from the declarations: each mapping's keys and their members. An
// object has a few dozen members at most, for which a scan of keys side by side is quicker than a
// hash.
struct CKeyTables {
  // Stores each key with its row number, under the mapping's own number. The views point at string
  // constants, so they stay valid for the whole run.
  CKeyTables() {
    for (std::size_t m = 0; m < kMappingCount; ++m) {
      for (std::size_t i = 0; i < kMappings[m].members.size(); ++i) {
        tables[m].emplace_back(kMappings[m].members[i].key, i);
      }
    }
  }
  std::array<std::vector<std::pair<std::string_view, std::size_t>>, kMappingCount> tables;
};

}  // namespace

// The reference is to constant data and never expires. The id is not range-checked, so it must be
// a real enumerator.
const StMapping& MappingOf(EMapping id) {
  return kMappings[static_cast<std::size_t>(id)];
}

// Finds a key's row by comparing it with each key of that mapping alone; the same word, such as
// "entries", can stand in several mappings with different meanings.
std::optional<std::size_t> MemberNamed(EMapping id, std::string_view key) {
  // Built on the first call, which the language makes safe when several threads arrive at once;
  // afterwards it is only read.
  static const CKeyTables keyTables;
  for (const auto& [name, member] : keyTables.tables[static_cast<std::size_t>(id)]) {
    if (name == key) {
      return member;
    }
  }
  // An unknown key is an ordinary result, left for the caller to report.
  return std::nullopt;
}

// Each condition looks at just one of the last three arguments, so the caller need only make the
// one that matters meaningful.
bool ConditionHolds(const StMember& member, std::uint64_t meshTypes, std::uint32_t tagType,
                    ConstraintKind kind) {
  switch (member.condition) {
    case ECondition::kAlways:
      return true;
    case ECondition::kMeshWrites:
      // Any one of the writers suffices; they need not all be present.
      return (meshTypes & member.types) != 0;
    case ECondition::kTagIs:
      // The range test has to come first: shifting by 64 or more is undefined. A type number such
      // as 70 therefore matches no row.
      return tagType < 64 && (member.types & TypeBit(tagType)) != 0;
    case ECondition::kHeaderParam:
      // The kind is used as an index without a check, but only on this path, which one constraint
      // row takes.
      return kConstraintLayouts[static_cast<std::size_t>(kind)].headerParam;
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new condition is not handled.
  return false;
}

}  // namespace qvrjson
