#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/tag_types.h"
#include "support/tag_builder.h"

// Test support: version-1 tags of every family, one builder per tag type, shared by the family
// tests, the version-2 reader's tests, the fuzz corpus and the bundled sample. Each builder takes
// the fields its tag's decoding reads, in the order they stand in the file, and writes the counts
// from the lists it is given; where a test needs other bytes (a count that lies, a size
// override), it sets them on the Tag or builds the tag with MakeTag. The layouts are spelled out
// here, field by field, and never taken from the converter's own declarations: these files are
// what the converter's reading is checked against.
namespace qvrtest {

// Types the converter does not know, by their names, for the tests that use them as such.
inline constexpr std::uint32_t kTagColMeshLinkSubObj = 40;
inline constexpr std::uint32_t kTagWind = 45;
inline constexpr std::uint32_t kTagUnnamed57 = 57;

// ---- Meshes, lines and their nodes -------------------------------------------------------------

// SimMesh: +16 its name index, +20 the vertex count, +24 a word carried over, two flags.
struct MeshFields {
  std::int32_t nameIndex = 0;
  std::uint32_t vertexCount = 4;
  std::uint32_t auxValue = 0;
  std::uint32_t flag0 = 0;  // +28
  std::uint32_t flag1 = 0;  // +32
};
Tag SimMesh(const MeshFields& fields, std::vector<Tag> children = {});

// A file of one mesh below the tables: the node table (when given) and the string table, then
// the mesh holding `meshChildren`.
struct MeshFileFields {
  std::optional<std::vector<std::string>> nodes{};
  std::vector<std::string> strings = {"m"};
  MeshFields mesh;
};
Bytes MeshFile(std::vector<Tag> meshChildren, const MeshFileFields& file = {});

// SimLine: +16 its name index, +20 the vertex count, +24 a word carried over.
struct LineFields {
  std::int32_t nameIndex = 0;
  std::uint32_t vertexCount = 0;
  std::uint32_t auxValue = 0;
};
Tag SimLine(const LineFields& fields, std::vector<Tag> children = {});

// A file of one line below the tables: the node table and the string table, then the line
// holding `lineChildren`.
struct LineFileFields {
  std::vector<std::string> nodes = {"a", "b", "c"};
  std::vector<std::string> strings = {"line"};
  LineFields line = {.vertexCount = 3, .auxValue = 4};
};
Bytes LineFile(std::vector<Tag> lineChildren, const LineFileFields& file = {});

// SimLine_AssignNode, a count at +12 and the nodes from +16, in either layout the decoding tells
// apart by looking ahead: narrow {x, y, z, node} or wide {node, x, y, z, w}.
struct NarrowNode {
  std::uint32_t x = 0, y = 0, z = 0;  // float patterns
  std::int32_t node = 0;
};
Tag AssignNodeNarrow(const std::vector<NarrowNode>& nodes);
struct WideNode {
  std::int32_t node;
  std::uint32_t x, y, z, w;  // float patterns
};
Tag AssignNodeWide(const std::vector<WideNode>& nodes);

// SimLine_LineDef: a count at +12, the lines from +16.
struct LineEntry {
  std::uint32_t slot;
  std::int32_t firstNode;
  std::int32_t lastNode;
};
Tag LineDef(const std::vector<LineEntry>& lines);

// ---- Vertex assignments, links and patterns ----------------------------------------------------

// SimMesh_AssignSubObj: +16 the object's and +20 the mesh's string index, 8 bytes not read.
Tag AssignSubObj(std::int32_t objectNameIndex, std::int32_t meshNameIndex,
                 std::vector<Tag> children = {});

// SimMesh_AssignSubObjVtx: +12 a word not read, +16 the count, the vertices from +32.
Tag AssignSubObjVtx(const std::vector<std::int32_t>& vertices, std::uint32_t wordAt12 = 0);

// SimMesh_AssignSimVtx: +20 the count, the entries {a word not read, the vertex} from +32.
struct SimVtxUnread {
  std::uint32_t wordAt12 = 0;
  std::uint32_t wordAt16 = 0;
  std::uint32_t entryWord = 0;  // the first word of every entry
};
Tag AssignSimVtx(const std::vector<std::int32_t>& vertices, const SimVtxUnread& unread = {});

// SimMesh_SimLinkSrc: +12 the count, +16 a word not read, the sources from +32.
struct LinkSource {
  std::uint16_t firstHalf;
  std::uint16_t secondHalf;
  std::int32_t value;
};
Tag SimLinkSrc(const std::vector<LinkSource>& sources, std::uint32_t wordAt16 = 0);

// SimMesh_OldVtxSave: +12 the count, the vertices from +16.
Tag OldVtxSave(const std::vector<std::int32_t>& vertices);

// SimMesh_SimLinkTar's lists: the source indices, the target indices, then the weight entries
// (`weightsPerVertex` for each target index, as the file says; the entries are written as given).
struct LinkWeight {
  std::uint16_t firstHalf;  // the count, as version 2 writes it; not read
  std::uint16_t influence;
  float weight;
};
struct LinkTargetLists {
  std::vector<std::int32_t> sources{};
  std::vector<std::int32_t> targets{};
  std::uint32_t weightsPerVertex = 0;
  std::vector<LinkWeight> weights{};
};
// The version-1 layout: the source mesh's name in a field of 128 bytes from +12 (a longer name
// is written whole), the counts at +140, +144 and +148, the lists from +160.
Tag SimLinkTarV1(std::string_view sourceName, const LinkTargetLists& lists);
// The version-2 layout: the source mesh's string index at +12, the counts at +16, +20 and +24,
// the lists from +32.
Tag SimLinkTarV2(std::int32_t sourceNameIndex, const LinkTargetLists& lists);

// SimMesh_Stacks, a container of the pattern's entries.
Tag Stacks(std::vector<Tag> entries);
// SimMesh_Pattern holding one SimMesh_Stacks of the entries; the word at +16 is not read.
Tag Pattern(std::vector<Tag> stackEntries, std::int32_t wordAt16 = 3);

// ---- Collision ---------------------------------------------------------------------------------

Tag Cols(std::vector<Tag> children);
Tag ColPack(std::vector<Tag> children);

// Capsule_Standard and Capsule_Tapered: +12 the name's string index, +16 the node index, eight
// parameters, the tapered one's extra parameter, then a trailing word.
struct CapsuleFields {
  std::uint32_t type = kTagCapsuleStandard;
  std::int32_t nameIndex = 0;
  std::int32_t nodeIndex = 0;
  std::array<float, 8> params{};
  float extraParam = 0;  // written for Capsule_Tapered only
  std::uint32_t trailingWord = 0;
};
Tag Capsule(const CapsuleFields& fields);

// SimMesh_ColVtx: +12 a word, 32 bytes not read, +48 a word, +52 the entry count, +56 the index
// count, +60 a word, then bytes not read up to the fixed part's end (the tag's sSize), then the
// entries and the indices.
struct ColVtxEntry {
  std::uint32_t firstVertex;
  std::uint32_t secondVertex;
  std::uint32_t firstValue;  // float patterns
  std::uint32_t secondValue;
};
struct ColVtxFields {
  std::uint32_t wordAt12 = 0;
  std::uint32_t wordAt48 = 0;
  std::uint32_t wordAt60 = 0;
  std::uint32_t fixedPart = 64;
  std::vector<ColVtxEntry> entries{};
  std::vector<std::int32_t> indices{};
  std::uint8_t unread = 0;  // the value of the bytes not read
};
Tag ColVtx(const ColVtxFields& fields);

// ColIDTbl: +16 the entry count, a String child for each text.
Tag ColIdTbl(const std::vector<std::string>& texts);

// ---- Constraints -------------------------------------------------------------------------------

// SimMesh_Force: +12 the entry count, four values at +16, 16 bytes not read, the entries from +48.
struct ForceEntry {
  std::uint32_t vertex;
  std::uint32_t value;  // a float pattern
};
struct ForceFields {
  Vec4Bits values{};
  std::vector<ForceEntry> entries{};
  Bytes unread = Bytes(16, 0);
};
Tag Force(const ForceFields& fields);

// SimMesh_CtStdLink and SimMesh_CtBendLink: +12 the entry count, +16 a parameter, 12 bytes not
// read, the entries from +32.
struct CtLinkEntry {
  std::uint16_t firstVertex;
  std::uint16_t secondVertex;
  std::uint32_t firstValue, secondValue, thirdValue;  // float patterns
};
struct CtLinkFields {
  std::int32_t headerParam = 0;
  std::vector<CtLinkEntry> entries{};
  Bytes unread = Bytes(12, 0);
};
Tag CtLink(std::uint32_t type, const CtLinkFields& fields);

// SimMesh_CtFixation: +12 the entry count, the entries from +16.
struct CtFixationEntry {
  std::uint32_t vertex;
  std::uint32_t value;  // a float pattern
};
Tag CtFixation(const std::vector<CtFixationEntry>& entries);

// SimMesh_CtStretchLink: +12 the entry count, the entries from +16.
struct CtStretchEntry {
  std::uint32_t firstVertex, secondVertex;
  std::uint32_t firstValue, secondValue;  // float patterns
};
Tag CtStretchLink(const std::vector<CtStretchEntry>& entries);

// SimMesh_BendingStiffness: +12 the entry count, +16 a parameter, 12 bytes not read, the entries
// from +32.
struct StiffnessEntry {
  std::uint16_t firstVertex, secondVertex;
  std::uint32_t word;
  Vec4Bits stiffness;
};
struct StiffnessFields {
  std::int32_t headerParam = 0;
  std::vector<StiffnessEntry> entries{};
  Bytes unread = Bytes(12, 0);
};
Tag BendingStiffness(const StiffnessFields& fields);

// ---- Skin --------------------------------------------------------------------------------------

// SimMesh_Skin: +12 the node count, +16 the vector count, +20 the slots per vertex, then from
// +32 the first vectors, the second vectors, the node references and each vertex's slots.
struct SkinSlot {
  std::uint16_t count;
  std::uint16_t node;
  float weight;
};
struct SkinFields {
  std::vector<std::int32_t> nodeReferences{};
  std::vector<Vec4Bits> vectorsA{};
  std::vector<Vec4Bits> vectorsB{};  // as many as the first
  std::uint32_t slotsPerVertex = 0;
  std::vector<std::vector<SkinSlot>> slots{};  // each vertex's, as written
};
Tag Skin(const SkinFields& fields);

// SimMesh_SkinCalc and SimMesh_SkinPaste: +12 the count, the values from +16.
Tag SkinCalc(const std::vector<std::uint32_t>& indices);
Tag SkinPaste(const std::vector<std::uint32_t>& values);

// ---- RCN ---------------------------------------------------------------------------------------

// SimMesh_RCN: four values at +16.
Tag Rcn(const std::array<std::int32_t, 4>& values, std::vector<Tag> children = {});

// SimMesh_RCNSubObj: +16 the group count, +20 the weighted group count, then from +32 the group
// sizes (a byte each) up to a multiple of 4 counted from the file's start, the vertex references,
// the weighted group sizes up to the next such multiple, the weights.
struct RcnWeight {
  std::uint32_t group;
  float weight;
};
struct RcnSubObjFields {
  std::vector<std::uint8_t> groupSizes{};
  std::vector<std::int32_t> references{};
  std::vector<std::uint8_t> weightGroupSizes{};
  std::vector<RcnWeight> weights{};
  std::optional<std::uint32_t> groupCountWord{};  // another group count than the sizes'
  std::array<std::uint32_t, 3> unread{};          // the words at +12, +24 and +28
  std::size_t fileOffset = 0;                     // where the tag starts in its file
  std::uint8_t padding = 0;                       // the bytes up to each multiple of 4
};
Tag RcnSubObj(const RcnSubObjFields& fields);

// ---- Version-2 markers -------------------------------------------------------------------------

// SimMesh_Collection with a zero fixed part.
Tag Collection(std::vector<Tag> children = {});
// Copy_Node: +16 the copy index.
Tag CopyNode(std::uint32_t index);

}  // namespace qvrtest
