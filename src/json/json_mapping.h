#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "document/records.h"
#include "format/tag_layouts.h"
#include "format/tag_types.h"
#include "json/json_form.h"

// The JSON form's objects, each declared once as a mapping of its members (in the manner of a
// YAML mapping's traits): the member's key, the kind of its value (an integer of a width, a
// float as its bits, a text, a name in the string or node table, a list of entries of a form, an
// object of another mapping), whether the build requires it, the condition under which the dump
// writes it, and where its value lies in the record it maps. The dump, the build's key tables,
// the schema (docs/qvr.schema.json) and the member tables of docs/json-format.md are read from
// these declarations. Shapes that are no plain members (a skin's influences, RCN groups, the tag
// tree) are codecs: the mapping names them, and one place holds both of their directions.
//
// For another front end (a binding that turns a document into its own values and arrays): walk
// a mapping's members in order; a kEntries member's StEntryForm gives each entry's fields by
// name, scalar kind and offset (a record's dtype), and its list gives the entries' bytes; a
// codec of groups names the form of each group's entries the same way.

namespace qvrjson {

// ---- What a member holds ------------------------------------------------------------------------

enum class EValueKind : std::uint8_t {
  kFormat,  // the string "qvr JSON 1"
  kU16,
  kU32,
  kI16,
  kI32,
  kF32,         // a float to its bits: a number, or "Infinity", "-Infinity", "NaN", "NaN:0x..."
  kBool,
  kFixedPart,   // an unsigned 32-bit integer, 80 or 96
  kText,        // a text of the file: a string, or {"bytes": ...}
  kTexts,       // a list of texts
  kStringName,  // a position in the string table, shown by the name rule
  kNodeName,    // a position in the node table, shown by the name rule
  kTagType,     // a tag type: its name or its number
  kCopyType,    // the type a Copy_Node stands for: its name or a signed 16-bit number
  kMeshIndex,   // a position in /meshes, an unsigned 32-bit integer
  kFloats,      // a fixed number of floats (`count`)
  kEntries,     // a list of entries of a form (`form`), each a scalar or an array of scalars
  kObject,      // an object of another mapping (`object`)
  kObjects,     // a list of objects of another mapping
  kKinds,       // an object of one member for each constraint kind, each of another mapping
  kCodec,       // a shape with a codec of its own (`codec`)
};

enum class ECodec : std::uint8_t {
  kNone,
  kInfluences,    // a skin's vertices: [node, weight] pairs, or {"slots": ...}
  kGroups,        // RCN groups: arrays of signed 32-bit integers, at most 255 each
  kWeightGroups,  // RCN weight groups: arrays of [group, weight], at most 255 each
  kTree,          // the tag tree: a tag's type, or an object of the tag mapping
};

enum class EMapping : std::uint8_t {
  kDocument,
  kMesh,
  kSkin,
  kForce,
  kConstraint,  // one kind's; the mesh's "constraints" holds one for each kind it has
  kRcnGroups,
  kLinkTarget,
  kCollisionGroup,
  kTag,
  kBytesText,
  kRawVertex,  // a skin vertex whose slots are given as they stand
};
inline constexpr std::size_t kMappingCount = 11;

// When the dump writes a member, and so when the build takes it.
enum class ECondition : std::uint8_t {
  kAlways,
  kMeshWrites,   // a mesh's section: some tag of the mesh is of the types in `types`
  kTagIs,        // a tag's member: the tag is of the types in `types`
  kHeaderParam,  // a constraint's: its kind has a header parameter
};

// Whether the member is read or written (a record's lists that few meshes have are made on
// first use, and only when the build writes into them).
enum class EAccess : std::uint8_t { kRead, kWrite };

// A list held as something other than the file's own bytes, by way of the entries of its form.
struct StListStore {
  std::uint64_t (*count)(const void* record);
  // Packs entry i into `entry` (the form's entry size) as the file holds it.
  void (*pack)(const void* record, std::uint64_t index, std::uint8_t* entry);
  // Takes the list built (`count` entries of the form); a failure's reason when the format
  // cannot hold it.
  std::optional<std::string> (*take)(void* record, std::span<const std::uint8_t> entries,
                                     std::uint64_t count);
};

// Where a member's value lies in its record.
struct StValueRef {
  enum class EStore : std::uint8_t {
    kNone,
    kWord,     // std::uint32_t (an unsigned integer or a float's bits)
    kSigned,   // std::int32_t
    kFlag,     // bool
    kWords,    // `count` std::uint32_t (floats)
    kEntries,  // CFileEntries
    kList,     // a list through `list`, `at` its record
    kText,     // std::string_view
    kRecord,   // the record of a member's object, or the vector of a kObjects member's
  };
  EStore store = EStore::kNone;
  void* at = nullptr;
  std::size_t count = 0;
  const StListStore* list = nullptr;
};

using Accessor = StValueRef (*)(void* record, EAccess access);

struct StMember {
  std::string_view key;
  EValueKind kind;
  bool required;  // where its condition holds: a document without it does not build
  ECondition condition = ECondition::kAlways;
  std::uint64_t types = 0;  // kMeshWrites, kTagIs: the tag types, a bit each
  Accessor at = nullptr;    // none: the member's value is its interpreter's (a codec, the tables)
  // kEntries: its entries' form; a codec of groups (kGroups, kWeightGroups): each group's.
  const StEntryForm* form = nullptr;
  std::uint32_t count = 0;            // kFloats
  EMapping object = EMapping::kDocument;  // kObject, kObjects, kKinds
  ECodec codec = ECodec::kNone;
  // Keys of the same object that must come before it (names it holds are looked up in them).
  std::string_view after[2] = {};
  // What it is, as the documentation says it.
  std::string_view what = {};
};

struct StMapping {
  EMapping id;
  std::string_view name;  // as the schema's definitions and the documentation name it
  std::span<const StMember> members;
  // Whether members the build does not know are refused with the list of those it does (else
  // with the mapping's own words).
  std::string_view unknownMember = {};
};

const StMapping& MappingOf(EMapping id);

// The member of a mapping named `key`; none for another key. The key tables are made once,
// from the declarations.
std::optional<std::size_t> MemberNamed(EMapping id, std::string_view key);

// Whether the member's condition holds for a record of which these are known: the tag types a
// mesh's tags have (kMeshWrites), a tag's type (kTagIs), a constraint's kind (kHeaderParam).
bool ConditionHolds(const StMember& member, std::uint64_t meshTypes, std::uint32_t tagType,
                    ConstraintKind kind);

// ---- Records the mapping reads and writes ------------------------------------------------------

// A tag's own values as the form shows them: what the dump takes from a tag and its capsule,
// and what the build gathers before it makes the tag, since its members come in any order.
struct StTagValues {
  std::uint32_t type = kTagRoot;
  std::uint32_t mesh = 0;
  std::string_view text;
  std::int32_t copies = 0;
  StCapsule capsule;
};

// The tag types whose tags have values of their own in the tree (the rest belongs to a mesh).
constexpr std::uint64_t kTagsWithValues = TypeBit(kTagSimMesh) | TypeBit(kTagSimLine) |
                                          TypeBit(kTagString) | TypeBit(kTagCopyNode) |
                                          TypeBit(kTagCapsuleStandard) |
                                          TypeBit(kTagCapsuleTapered);

}  // namespace qvrjson
