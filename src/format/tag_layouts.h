#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "format/layout.h"
#include "format/layout_decl.h"
#include "format/tag_types.h"
#include "format/values.h"

// The payload layouts of every tag type the converter reads or writes, each declared once as
// data (layout_decl.h): for each type the version-1 layout that its decoding reads (only the
// words it reads) and the version-2 layout that the encoder writes and the version-2 reader
// reads back. Each namespace holds one type: its fields, its entries, its lists, then `v1` and
// `v2` with their layouts (`kLayout`). What a layout cannot say (a value the converter computes,
// a list whose count the tag's size gives) is said beside the type's code in its family.

namespace layout {

// Version 2 has no fourth header word: the root and the container types carry their child count
// as the first payload word, where the version-1 header had it.
inline constexpr U32Field kChildCount{kChildCountWord, "child count"};
// The header's size word: where a tag's fixed part ends, and where the lists of many layouts
// begin.
inline constexpr U32Field kSizeField{kSizeWord, "sSize"};

// Entries of one word, the most common list.
inline constexpr auto kSignedWordFields = Fields(I32Field{0, "value"});
inline constexpr StEntry kSignedWord{4, kSignedWordFields.View()};
inline constexpr auto kUnsignedWordFields = Fields(U32Field{0, "value"});
inline constexpr StEntry kUnsignedWord{4, kUnsignedWordFields.View()};
inline constexpr auto kByteFields = Fields(U8Field{0, "value"});
inline constexpr StEntry kByte{1, kByteFields.View()};

// ---- The document's own structure ------------------------------------------------------------

namespace root::v2 {
inline constexpr U32Field kFormatWord{16, "format word"};
inline constexpr std::uint32_t kFormat = 0x00010000u;
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, Constant(kFormatWord, kFormat)));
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
namespace v1 {
inline constexpr auto kLayout = Layout(0, Fields());
}
namespace v2 {
inline constexpr auto kLayout = Layout(kFixedPart, Fields());
}
}  // namespace string

namespace str_tbl {
namespace v1 {
inline constexpr U32Field kStringCount{12, "string count"};  // the child count
inline constexpr auto kLayout = Layout(0, Fields(kStringCount));
}  // namespace v1
namespace v2 {
inline constexpr U32Field kStringCount{16, "string count"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kStringCount));
}  // namespace v2
}  // namespace str_tbl

namespace copy_node {
namespace v1 {
inline constexpr U32Field kCopyWord{16, "copy index"};  // its low 16 bits, signed
inline constexpr auto kLayout = Layout(0, Fields(kCopyWord));
}  // namespace v1
namespace v2 {
inline constexpr I32Field kCopyIndex{16, "copy index"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kCopyIndex));
}  // namespace v2
}  // namespace copy_node

namespace collection::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kSkinVectorCount{20, "skin vector count"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, Constant(kZero, 0u), kSkinVectorCount));
}  // namespace collection::v2

// ---- Meshes, lines and the node table ----------------------------------------------------------

namespace sim_mesh {
namespace v1 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr U32Field kFlagAt28{28, "flag at +28"};
inline constexpr U32Field kFlagAt32{32, "flag at +32"};
inline constexpr auto kLayout =
    Layout(0, Fields(kNameIndex, kVertexCount, kAuxValue, kFlagAt28, kFlagAt32));
}  // namespace v1
namespace v2 {
inline constexpr I32Field kMeshNameIndex{16, "mesh name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr U32Field kFlagAt28{28, "flag at +28"};
inline constexpr U32Field kFlagAt32{32, "flag at +32"};
inline constexpr std::uint32_t kFixedPart = 48;
inline constexpr auto kLayout = Layout(
    kFixedPart, Fields(kChildCount, kMeshNameIndex, kVertexCount, kAuxValue, kFlagAt28, kFlagAt32));
}  // namespace v2
}  // namespace sim_mesh

namespace sim_line {
namespace v1 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr auto kLayout = Layout(0, Fields(kNameIndex, kVertexCount, kAuxValue));
}  // namespace v1
namespace v2 {
inline constexpr I32Field kNameIndex{16, "name index"};
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr U32Field kAuxValue{24, "auxiliary word"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, kNameIndex, kVertexCount, kAuxValue));
}  // namespace v2
}  // namespace sim_line

namespace node_tbl {
namespace v1 {
inline constexpr U32Field kNodeCount{16, "node count"};
inline constexpr auto kLayout = Layout(0, Fields(kNodeCount));
}  // namespace v1
namespace v2 {
inline constexpr U32Field kNodeCount{16, "node count"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kNodeCount));
}  // namespace v2
}  // namespace node_tbl

// SimLine_LineDef: the same in both versions, but for the padding version 2 adds. The slot is
// written anew as the entry's position.
namespace line_def {
inline constexpr U32Field kLineCount{12, "line count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the entries begin
inline constexpr U32Field kSlot{0, "slot"};
inline constexpr I32Field kFirstNode{4, "first node"};
inline constexpr I32Field kLastNode{8, "last node"};
inline constexpr auto kEntryFields = Fields(kSlot, kFirstNode, kLastNode);
inline constexpr StEntry kEntry{12, kEntryFields.View()};
namespace v1 {
inline constexpr StList kEntries{12, "line list", &kEntry, kLineCount, EListStart::kAtOffset,
                                 kFixedPart};
inline constexpr auto kLayout = Layout(0, Fields(kLineCount), &kEntries);
}  // namespace v1
namespace v2 {
inline constexpr StList kEntries{12, "line list", &kEntry, kLineCount, EListStart::kAtSizeWord};
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kLineCount), &kEntries);
}  // namespace v2
inline constexpr const StList& kEntries = v1::kEntries;
}  // namespace line_def

namespace assign_node {
inline constexpr U32Field kNodeCount{12, "node count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the entries begin
// The narrow layout, the only one version 2 writes: x, y, z, then the node.
inline constexpr std::uint32_t kCoords = 0;
inline constexpr F32Field kX{0, "x"};
inline constexpr F32Field kY{4, "y"};
inline constexpr F32Field kZ{8, "z"};
inline constexpr I32Field kNode{12, "node"};
inline constexpr auto kNarrowFields = Fields(kX, kY, kZ, kNode);
inline constexpr StEntry kNarrowEntry{16, kNarrowFields.View()};
namespace v1 {
// The look-ahead that tells the layouts apart: the first entry's node index in the narrow
// layout (its z in the wide one), and the word after it (the wide layout's w, zero).
inline constexpr U32Field kLookAheadNode{28, "first node"};
inline constexpr U32Field kLookAheadW{32, "first w"};
// The wide layout: the node, then x, y, z and w.
inline constexpr I32Field kWideNode{0, "node"};
inline constexpr F32Field kWideX{4, "x"};
inline constexpr F32Field kWideY{8, "y"};
inline constexpr F32Field kWideZ{12, "z"};
inline constexpr F32Field kWideW{16, "w"};
inline constexpr auto kWideFields = Fields(kWideNode, kWideX, kWideY, kWideZ, kWideW);
inline constexpr StEntry kWideEntry{20, kWideFields.View()};
inline constexpr StList kWideEntries{20, "node list", &kWideEntry, kNodeCount,
                                     EListStart::kAtOffset, kFixedPart};
inline constexpr StList kNarrowEntries{16, "node list", &kNarrowEntry, kNodeCount,
                                       EListStart::kAtOffset, kFixedPart};
inline constexpr auto kLayout =
    Layout(0, Fields(kNodeCount, kLookAheadNode, kLookAheadW), &kNarrowEntries);
}  // namespace v1
namespace v2 {
inline constexpr StList kEntries{16, "node list", &kNarrowEntry, kNodeCount,
                                 EListStart::kAtSizeWord};
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kNodeCount), &kEntries);
}  // namespace v2
inline constexpr const StList& kEntries = v2::kEntries;
}  // namespace assign_node

// ---- Vertex assignments and links --------------------------------------------------------------

namespace assign_sub_obj {
inline constexpr I32Field kObjectNameIndex{16, "object name index"};
inline constexpr I32Field kMeshNameIndex{20, "mesh name index"};
inline constexpr std::uint32_t kFixedPart = 32;  // version 2
namespace v1 {
inline constexpr auto kLayout = Layout(0, Fields(kObjectNameIndex, kMeshNameIndex));
}
namespace v2 {
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, kObjectNameIndex, kMeshNameIndex));
}
}  // namespace assign_sub_obj

namespace assign_sub_obj_vtx {
inline constexpr U32Field kVertexCount{16, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the vertices begin, in both versions
namespace v1 {
inline constexpr StList kVertices{4, "vertex list", &kSignedWord, kVertexCount,
                                  EListStart::kAtOffset, kFixedPart};
inline constexpr auto kLayout = Layout(0, Fields(kVertexCount), &kVertices);
}  // namespace v1
namespace v2 {
inline constexpr StList kVertices{4, "vertex list", &kSignedWord, kVertexCount,
                                  EListStart::kAtSizeWord};
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kVertexCount), &kVertices);
}  // namespace v2
inline constexpr const StList& kVertices = v1::kVertices;
}  // namespace assign_sub_obj_vtx

namespace assign_sim_vtx {
inline constexpr U32Field kVertexCount{20, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the entries begin, in both versions
// A word not carried over (written as zero), then the vertex.
inline constexpr I32Field kVertex{4, "vertex"};
inline constexpr auto kEntryFields = Fields(kVertex);
inline constexpr StEntry kEntry{8, kEntryFields.View()};
namespace v1 {
inline constexpr StList kEntries{8, "vertex list", &kEntry, kVertexCount, EListStart::kAtOffset,
                                 kFixedPart};
inline constexpr auto kLayout = Layout(0, Fields(kVertexCount), &kEntries);
}  // namespace v1
namespace v2 {
inline constexpr U32Field kOne{12, "leading word"};
inline constexpr I32Field kMeshNameIndex{16, "mesh name index"};
inline constexpr StList kEntries{8, "vertex list", &kEntry, kVertexCount,
                                 EListStart::kAtSizeWord};
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(Constant(kOne, 1u), kMeshNameIndex, kVertexCount), &kEntries);
}  // namespace v2
inline constexpr const StList& kEntries = v1::kEntries;
}  // namespace assign_sim_vtx

// SimMesh_SimLinkSrc: entries of a u16, a u16 and an i32, carried as they are.
namespace sim_link_src {
inline constexpr U32Field kSourceCount{12, "source count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the entries begin, in both versions
inline constexpr U16Field kFirstHalf{0, "first half-word"};
inline constexpr U16Field kSecondHalf{2, "second half-word"};
inline constexpr I32Field kValue{4, "value"};
inline constexpr auto kEntryFields = Fields(kFirstHalf, kSecondHalf, kValue);
inline constexpr StEntry kEntry{8, kEntryFields.View()};
namespace v1 {
inline constexpr StList kEntries{8, "source list", &kEntry, kSourceCount, EListStart::kAtOffset,
                                 kFixedPart};
inline constexpr auto kLayout = Layout(0, Fields(kSourceCount), &kEntries);
}  // namespace v1
namespace v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr StList kEntries{8, "source list", &kEntry, kSourceCount,
                                 EListStart::kAtSizeWord};
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kSourceCount, Constant(kZero, 0u)), &kEntries);
}  // namespace v2
inline constexpr const StList& kEntries = v1::kEntries;
}  // namespace sim_link_src

namespace old_vtx_save {
inline constexpr U32Field kVertexCount{12, "vertex count"};
inline constexpr std::uint32_t kFixedPart = 16;  // where the vertices begin, in both versions
namespace v1 {
inline constexpr StList kVertices{4, "vertex list", &kSignedWord, kVertexCount,
                                  EListStart::kAtOffset, kFixedPart};
inline constexpr auto kLayout = Layout(0, Fields(kVertexCount), &kVertices);
}  // namespace v1
namespace v2 {
inline constexpr StList kVertices{4, "vertex list", &kSignedWord, kVertexCount,
                                  EListStart::kAtSizeWord};
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kVertexCount), &kVertices);
}  // namespace v2
inline constexpr const StList& kVertices = v1::kVertices;
}  // namespace old_vtx_save

// SimMesh_SimLinkTar: the counts, then the source indices, the target indices and, for every
// target index, `weightsPerVertex` weight entries (none when that count is not positive).
namespace sim_link_tar {
// The weight count (regenerated when written), an influence index and the weight.
inline constexpr U16Field kWeightCount{0, "weight count"};
inline constexpr U16Field kInfluenceIndex{2, "influence index"};
inline constexpr F32Field kWeight{4, "weight"};
inline constexpr auto kWeightFields = Fields(kWeightCount, kInfluenceIndex, kWeight);
inline constexpr StEntry kWeightEntry{8, kWeightFields.View()};
// Version 1 names the source mesh in a text field of this many bytes (a longer name is written
// whole, and pushes the counts back).
namespace v1 {
inline constexpr StTextField kSourceName{12, "source mesh name"};
inline constexpr std::uint32_t kSourceNameField = 128;
inline constexpr U32Field kSourceCount{140, "source count"};
inline constexpr U32Field kTargetCount{144, "target count"};
inline constexpr U32Field kWeightsPerVertex{148, "weight count"};
inline constexpr std::uint32_t kFixedPart = 160;
inline constexpr StList kSourceIndices{4, "source index list", &kUnsignedWord, kSourceCount,
                                       EListStart::kAtOffset, kFixedPart};
inline constexpr StList kTargetIndices{4, "target index list", &kUnsignedWord, kTargetCount};
inline constexpr StList kWeights{8, "weight list", &kWeightEntry};
inline constexpr auto kLayout =
    Layout(0, Fields(kSourceCount, kTargetCount, kWeightsPerVertex), &kSourceIndices,
           &kTargetIndices, &kWeights);
}  // namespace v1
namespace v2 {
inline constexpr I32Field kSourceNameIndex{12, "source mesh name index"};
inline constexpr U32Field kSourceCount{16, "source count"};
inline constexpr U32Field kTargetCount{20, "target count"};
inline constexpr U32Field kWeightsPerVertex{24, "weight count"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr StList kSourceIndices{4, "source index list", &kUnsignedWord, kSourceCount,
                                       EListStart::kAtSizeWord};
// A version-1 decoding that meets this layout (in a file holding version-2 tags) reads its lists
// from the fixed part's end as the layout has it, whatever the tag's sSize says.
inline constexpr StList kSourceIndicesAtFixedPart{4, "source index list", &kUnsignedWord,
                                                  kSourceCount, EListStart::kAtOffset,
                                                  kFixedPart};
inline constexpr StList kTargetIndices{4, "target index list", &kUnsignedWord, kTargetCount};
inline constexpr StList kWeights{8, "weight list", &kWeightEntry};
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kSourceNameIndex, kSourceCount, kTargetCount, kWeightsPerVertex),
           &kSourceIndices, &kTargetIndices, &kWeights);
}  // namespace v2
inline constexpr const StList& kSourceIndices = v2::kSourceIndices;
inline constexpr const StList& kTargetIndices = v2::kTargetIndices;
inline constexpr const StList& kWeights = v2::kWeights;
}  // namespace sim_link_tar

// ---- Stacks and patterns -----------------------------------------------------------------------

namespace stacks::v2 {
inline constexpr std::uint32_t kFixedPart = 16;  // the child count alone, unpadded
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount));
}  // namespace stacks::v2

namespace pattern {
namespace v1 {
// The word at +16 is not carried over (version 2 writes what the pattern belongs to), so
// nothing is read.
inline constexpr auto kLayout = Layout(0, Fields());
}  // namespace v1
namespace v2 {
inline constexpr I32Field kKind{16, "kind word"};
inline constexpr std::int32_t kOfMesh = -1;
inline constexpr std::int32_t kOfLine = 0;
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kKind));
}  // namespace v2
}  // namespace pattern

// ---- Collision ---------------------------------------------------------------------------------

namespace cols::v2 {
inline constexpr I32Field kMinusOne{16, "leading word"};
inline constexpr std::uint32_t kFixedPart = 64;
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, Constant(kMinusOne, std::int32_t{-1})));
}  // namespace cols::v2

namespace col_pack::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kShapeType{20, "shape type"};  // the type of the pack's first child
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout =
    Layout(kFixedPart, Fields(kChildCount, Constant(kZero, 0u), kShapeType));
}  // namespace col_pack::v2

// Capsule_Standard and Capsule_Tapered: the same fields in both versions; version 2 adds zero
// bytes after them.
namespace capsule {
inline constexpr I32Field kNameIndex{12, "name index"};
inline constexpr I32Field kNodeIndex{16, "node index"};
inline constexpr std::uint32_t kParams = 20;  // eight floats
inline constexpr int kParamCount = 8;
inline constexpr const char* kParamsName = "parameters";
inline constexpr F32Field kParamFields[kParamCount] = {
    {kParams, kParamsName},      {kParams + 4, kParamsName},  {kParams + 8, kParamsName},
    {kParams + 12, kParamsName}, {kParams + 16, kParamsName}, {kParams + 20, kParamsName},
    {kParams + 24, kParamsName}, {kParams + 28, kParamsName}};
constexpr const F32Field& Param(int i) {
  return kParamFields[i];
}
inline constexpr F32Field kTaperedExtra{52, "extra parameter"};
inline constexpr U32Field kStandardTrailingWord{52, "trailing word"};
inline constexpr U32Field kTaperedTrailingWord{56, "trailing word"};
inline constexpr std::uint32_t kStandardFixedPart = 96;  // version 2
inline constexpr std::uint32_t kTaperedFixedPart = 112;  // version 2
inline constexpr auto kStandardFields =
    Fields(kNameIndex, kNodeIndex, Param(0), Param(1), Param(2), Param(3), Param(4), Param(5),
           Param(6), Param(7), kStandardTrailingWord);
inline constexpr auto kTaperedFields =
    Fields(kNameIndex, kNodeIndex, Param(0), Param(1), Param(2), Param(3), Param(4), Param(5),
           Param(6), Param(7), kTaperedExtra, kTaperedTrailingWord);
namespace v1 {
inline constexpr auto kStandardLayout = Layout(0, kStandardFields);
inline constexpr auto kTaperedLayout = Layout(0, kTaperedFields);
}  // namespace v1
namespace v2 {
inline constexpr auto kStandardLayout = Layout(kStandardFixedPart, kStandardFields);
inline constexpr auto kTaperedLayout = Layout(kTaperedFixedPart, kTaperedFields);
}  // namespace v2
}  // namespace capsule

// SimMesh_ColVtx: the same fields in both versions; the lists begin at the tag's sSize.
namespace col_vtx {
inline constexpr U32Field kWordAt12{12, "word at +12"};
inline constexpr U32Field kWordAt48{48, "word at +48"};
inline constexpr U32Field kEntryCount{52, "entry count"};
inline constexpr U32Field kIndexCount{56, "index count"};
inline constexpr U32Field kWordAt60{60, "word at +60"};
// Two vertices and two values, carried as they are.
inline constexpr U32Field kEntryFirstVertex{0, "first vertex"};
inline constexpr U32Field kEntrySecondVertex{4, "second vertex"};
inline constexpr F32Field kEntryFirstValue{8, "first value"};
inline constexpr F32Field kEntrySecondValue{12, "second value"};
inline constexpr auto kEntryFields =
    Fields(kEntryFirstVertex, kEntrySecondVertex, kEntryFirstValue, kEntrySecondValue);
inline constexpr StEntry kEntry{16, kEntryFields.View()};
inline constexpr StList kEntries{16, "entry list", &kEntry, kEntryCount,
                                 EListStart::kAtSizeWord};
inline constexpr StList kIndices{4, "index list", &kSignedWord, kIndexCount};
inline constexpr auto kFields = Fields(kWordAt12, kWordAt48, kEntryCount, kIndexCount, kWordAt60);
// Version 2 keeps a fixed part of 80 bytes; any other becomes 96.
inline constexpr std::uint32_t kShortFixedPart = 80;
inline constexpr std::uint32_t kFixedPart = 96;
namespace v1 {
inline constexpr auto kLayout = Layout(0, kFields, &kEntries, &kIndices);
}
namespace v2 {
inline constexpr auto kLayout = Layout(kFixedPart, kFields, &kEntries, &kIndices);
inline constexpr auto kShortLayout = Layout(kShortFixedPart, kFields, &kEntries, &kIndices);
}  // namespace v2
}  // namespace col_vtx

namespace col_id_tbl {
namespace v1 {
inline constexpr U32Field kEntryCount{16, "entry count"};
inline constexpr auto kLayout = Layout(0, Fields(kEntryCount));
}  // namespace v1
namespace v2 {
inline constexpr U32Field kEntryCount{16, "entry count"};  // the child count again
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr auto kLayout = Layout(kFixedPart, Fields(kChildCount, kEntryCount));
}  // namespace v2
}  // namespace col_id_tbl

// ColIDInfo: a fixed body, whatever version 1 held.
namespace col_id_info::v2 {
inline constexpr U32Field kZero{16, "zero word"};
inline constexpr U32Field kFirstOne{20, "first one"};
inline constexpr U32Field kSecondOne{24, "second one"};
inline constexpr std::uint32_t kFixedPart = 32;
inline constexpr std::uint32_t kZeroTail = 8;  // zero bytes after the fixed part
inline constexpr auto kLayout = Layout(
    kFixedPart,
    Fields(kChildCount, Constant(kZero, 0u), Constant(kFirstOne, 1u), Constant(kSecondOne, 1u)));
}  // namespace col_id_info::v2

// ---- Constraints -------------------------------------------------------------------------------

namespace force {
inline constexpr U32Field kEntryCount{12, "entry count"};
inline constexpr std::uint32_t kValues = 16;  // four floats
inline constexpr std::size_t kValueCount = 4;
inline constexpr const char* kValuesName = "values";
inline constexpr F32Field kValueFields[kValueCount] = {
    {kValues, kValuesName}, {kValues + 4, kValuesName}, {kValues + 8, kValuesName},
    {kValues + 12, kValuesName}};
constexpr const F32Field& Value(std::size_t i) {
  return kValueFields[i];
}
// A vertex and a value, carried as they are.
inline constexpr U32Field kEntryVertex{0, "vertex"};
inline constexpr F32Field kEntryValue{4, "value"};
inline constexpr auto kEntryFields = Fields(kEntryVertex, kEntryValue);
inline constexpr StEntry kEntry{8, kEntryFields.View()};
namespace v1 {
inline constexpr std::uint32_t kFixedPart = 48;  // where the entries begin
inline constexpr StList kEntries{8, "entry list", &kEntry, kEntryCount, EListStart::kAtOffset,
                                 kFixedPart};
inline constexpr auto kLayout =
    Layout(0, Fields(kEntryCount, Value(0), Value(1), Value(2), Value(3)), &kEntries);
}  // namespace v1
namespace v2 {
inline constexpr U32Field kZero{32, "zero word"};
inline constexpr std::uint32_t kFixedPart = 48;
inline constexpr StList kEntries{8, "entry list", &kEntry, kEntryCount, EListStart::kAtSizeWord};
inline constexpr auto kLayout = Layout(
    kFixedPart, Fields(kEntryCount, Value(0), Value(1), Value(2), Value(3), Constant(kZero, 0u)),
    &kEntries);
}  // namespace v2
inline constexpr const StList& kEntries = v1::kEntries;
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
inline constexpr auto kFields =
    Fields(kFirstVertex, kSecondVertex, kFirstValue, kSecondValue, kThirdValue);
inline constexpr StEntry kEntry{16, kFields.View()};
}  // namespace link_entry
namespace stretch_entry {
inline constexpr U32Field kFirstVertex{0, "first vertex"};
inline constexpr U32Field kSecondVertex{4, "second vertex"};
inline constexpr F32Field kFirstValue{8, "first value"};
inline constexpr F32Field kSecondValue{12, "second value"};
inline constexpr auto kFields = Fields(kFirstVertex, kSecondVertex, kFirstValue, kSecondValue);
inline constexpr StEntry kEntry{16, kFields.View()};
}  // namespace stretch_entry
namespace fixation_entry {
inline constexpr U32Field kVertex{0, "vertex"};
inline constexpr F32Field kValue{4, "value"};
inline constexpr auto kFields = Fields(kVertex, kValue);
inline constexpr StEntry kEntry{8, kFields.View()};
}  // namespace fixation_entry
namespace stiffness_entry {
inline constexpr U16Field kFirstVertex{0, "first vertex"};
inline constexpr U16Field kSecondVertex{2, "second vertex"};
inline constexpr U32Field kWord{4, "word"};
inline constexpr std::uint32_t kStiffness = 8;  // four floats
inline constexpr int kStiffnessCount = 4;
inline constexpr auto kFields =
    Fields(kFirstVertex, kSecondVertex, kWord, F32Field{8, "stiffness"},
           F32Field{12, "stiffness"}, F32Field{16, "stiffness"}, F32Field{20, "stiffness"});
inline constexpr StEntry kEntry{24, kFields.View()};
}  // namespace stiffness_entry

// The lists and layouts of each kind: where version 1 and version 2 have the entries.
#define QVR_CONSTRAINT_KIND(space, entrySpace, entryBytes, v1Start, v1Fields, v2Fixed, v2Fields) \
  namespace space {                                                                             \
  namespace v1 {                                                                                \
  inline constexpr StList kEntries{entryBytes, "entry list", &entrySpace::kEntry, kEntryCount,   \
                                   EListStart::kAtOffset, v1Start};                             \
  inline constexpr auto kLayout = Layout(0, v1Fields, &kEntries);                              \
  }                                                                                             \
  namespace v2 {                                                                                \
  inline constexpr StList kEntries{entryBytes, "entry list", &entrySpace::kEntry, kEntryCount,   \
                                   EListStart::kAtSizeWord};                                    \
  inline constexpr auto kLayout = Layout(v2Fixed, v2Fields, &kEntries);                        \
  }                                                                                             \
  }
inline constexpr auto kCountAndParam = Fields(kEntryCount, kHeaderParam);
inline constexpr auto kCountAlone = Fields(kEntryCount);
inline constexpr auto kStiffnessFields =
    Fields(kEntryCount, kHeaderParam, Constant(v2::kStiffnessOne, kOneF32));
QVR_CONSTRAINT_KIND(standard, link_entry, 16, 32, kCountAndParam, 32, kCountAndParam)
QVR_CONSTRAINT_KIND(bend, link_entry, 16, 32, kCountAndParam, 32, kCountAndParam)
QVR_CONSTRAINT_KIND(stretch, stretch_entry, 16, 16, kCountAlone, 16, kCountAlone)
QVR_CONSTRAINT_KIND(fixation, fixation_entry, 8, 16, kCountAlone, 16, kCountAlone)
QVR_CONSTRAINT_KIND(stiffness, stiffness_entry, 24, 32, kCountAndParam, 32, kStiffnessFields)
#undef QVR_CONSTRAINT_KIND
}  // namespace constraint

}  // namespace layout

// The kinds of constraint record, one per tag type.
enum class ConstraintKind : std::uint8_t { kStandard, kBend, kStretch, kFixation, kBendStiffness };

struct StConstraintLayout {
  ConstraintKind kind;
  std::uint32_t eType;
  const char* name;           // the kind as users see it
  std::uint32_t entrySize;    // bytes per entry, the same in both versions
  bool headerParam;           // the entry count is followed by a header parameter
  const StEntry* entry;       // what an entry holds
  StLayout v1;                // the tag's layouts
  StLayout v2;
};

// Indexed by the kind.
inline constexpr StConstraintLayout kConstraintLayouts[] = {
    // Two 16-bit vertices and three values.
    {ConstraintKind::kStandard, kTagCtStdLink, "Standard", 16, true,
     &layout::constraint::link_entry::kEntry, layout::constraint::standard::v1::kLayout.View(),
     layout::constraint::standard::v2::kLayout.View()},
    {ConstraintKind::kBend, kTagCtBendLink, "Bend", 16, true,
     &layout::constraint::link_entry::kEntry, layout::constraint::bend::v1::kLayout.View(),
     layout::constraint::bend::v2::kLayout.View()},
    // Two 32-bit vertices and two values.
    {ConstraintKind::kStretch, kTagCtStretchLink, "Stretch", 16, false,
     &layout::constraint::stretch_entry::kEntry, layout::constraint::stretch::v1::kLayout.View(),
     layout::constraint::stretch::v2::kLayout.View()},
    // A vertex and a value.
    {ConstraintKind::kFixation, kTagCtFixation, "Fixation", 8, false,
     &layout::constraint::fixation_entry::kEntry, layout::constraint::fixation::v1::kLayout.View(),
     layout::constraint::fixation::v2::kLayout.View()},
    // Two 16-bit vertices, a word and four stiffness values; version 2 adds a one after the
    // header parameter.
    {ConstraintKind::kBendStiffness, kTagBendingStiffness, "BendStiffness", 24, true,
     &layout::constraint::stiffness_entry::kEntry,
     layout::constraint::stiffness::v1::kLayout.View(),
     layout::constraint::stiffness::v2::kLayout.View()},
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
// A kind's list of entries in a version.
constexpr const StList& ConstraintEntries(const StConstraintLayout& kind, int version) {
  return *(version == 2 ? kind.v2 : kind.v1).lists.front();
}

namespace layout {

// ---- Skin --------------------------------------------------------------------------------------

// SimMesh_Skin: V first vectors, V second vectors, the node references, then V vertices of
// `slotsPerVertex` slots.
namespace skin {
inline constexpr U32Field kNodeCount{12, "node count"};
inline constexpr U32Field kSlotsPerVertex{20, "slot count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the lists begin, in both versions
inline constexpr F32Field kVectorX{0, "x"};
inline constexpr F32Field kVectorY{4, "y"};
inline constexpr F32Field kVectorZ{8, "z"};
inline constexpr F32Field kVectorW{12, "w"};
inline constexpr auto kVectorFields = Fields(kVectorX, kVectorY, kVectorZ, kVectorW);
inline constexpr StEntry kVector{16, kVectorFields.View()};
inline constexpr auto kNodeFields = Fields(I32Field{0, "node"});
inline constexpr StEntry kNodeEntry{4, kNodeFields.View()};
inline constexpr U16Field kSlotCount{0, "influence count"};
inline constexpr U16Field kSlotNode{2, "node"};
inline constexpr F32Field kSlotWeight{4, "weight"};
inline constexpr auto kSlotFields = Fields(kSlotCount, kSlotNode, kSlotWeight);
inline constexpr StEntry kSlot{8, kSlotFields.View()};
namespace v1 {
inline constexpr U32Field kVectorCount{16, "vector count"};
inline constexpr StList kVectorsA{16, "skin vector list", &kVector, kVectorCount,
                                  EListStart::kAtOffset, kFixedPart};
inline constexpr StList kVectorsB{16, "skin vector list", &kVector, kVectorCount};
inline constexpr StList kNodes{4, "node list", &kNodeEntry, kNodeCount};
// `slotsPerVertex` slots for every vector.
inline constexpr StList kSlots{8, "slot list", &kSlot};
inline constexpr auto kLayout = Layout(0, Fields(kNodeCount, kVectorCount, kSlotsPerVertex),
                                       &kVectorsA, &kVectorsB, &kNodes, &kSlots);
}  // namespace v1
namespace v2 {
// The mesh's vertex count, not the skin's: the number of vectors follows from the tag's size.
inline constexpr U32Field kMeshVertexCount{16, "vertex count"};
inline constexpr U32Field kOne{24, "fourth word"};
inline constexpr StList kVectorsA{16, "skin vector list", &kVector, {},
                                  EListStart::kAtSizeWord};
inline constexpr StList kVectorsB{16, "skin vector list", &kVector};
inline constexpr StList kNodes{4, "node list", &kNodeEntry, kNodeCount};
inline constexpr StList kSlots{8, "slot list", &kSlot};
inline constexpr auto kLayout = Layout(
    kFixedPart, Fields(kNodeCount, kMeshVertexCount, kSlotsPerVertex, Constant(kOne, 1u)),
    &kVectorsA, &kVectorsB, &kNodes, &kSlots);
}  // namespace v2
inline constexpr const StList& kVectors = v1::kVectorsA;
inline constexpr const StList& kNodes = v1::kNodes;
inline constexpr const StList& kSlots = v1::kSlots;
}  // namespace skin

// SimMesh_SkinCalc and SimMesh_SkinPaste: a count, then 4-byte entries from +16 in both versions.
namespace skin_list {
inline constexpr U32Field kCount{12, "entry count"};
inline constexpr std::uint32_t kFixedPart = 16;
namespace v1 {
inline constexpr StList kSkinCalcIndices{4, "index list", &kSignedWord, kCount,
                                         EListStart::kAtOffset, kFixedPart};
inline constexpr StList kSkinPasteValues{4, "value list", &kUnsignedWord, kCount,
                                         EListStart::kAtOffset, kFixedPart};
inline constexpr auto kSkinCalcLayout = Layout(0, Fields(kCount), &kSkinCalcIndices);
inline constexpr auto kSkinPasteLayout = Layout(0, Fields(kCount), &kSkinPasteValues);
}  // namespace v1
namespace v2 {
inline constexpr StList kSkinCalcIndices{4, "index list", &kSignedWord, kCount,
                                         EListStart::kAtSizeWord};
inline constexpr StList kSkinPasteValues{4, "value list", &kUnsignedWord, kCount,
                                         EListStart::kAtSizeWord};
inline constexpr auto kSkinCalcLayout = Layout(kFixedPart, Fields(kCount), &kSkinCalcIndices);
inline constexpr auto kSkinPasteLayout = Layout(kFixedPart, Fields(kCount), &kSkinPasteValues);
}  // namespace v2
inline constexpr const StList& kSkinCalcIndices = v1::kSkinCalcIndices;
inline constexpr const StList& kSkinPasteValues = v1::kSkinPasteValues;
}  // namespace skin_list

// ---- RCN ---------------------------------------------------------------------------------------

namespace rcn {
inline constexpr std::uint32_t kValues = 16;  // the values, four per SimMesh_RCN tag of the mesh
inline constexpr int kValuesPerTag = 4;
inline constexpr const char* kValuesName = "values";
inline constexpr I32Field kValueFields[kValuesPerTag] = {
    {kValues, kValuesName}, {kValues + 4, kValuesName}, {kValues + 8, kValuesName},
    {kValues + 12, kValuesName}};
constexpr const I32Field& Value(int i) {
  return kValueFields[i];
}
namespace v1 {
inline constexpr auto kLayout = Layout(0, Fields(Value(0), Value(1), Value(2), Value(3)));
}
namespace v2 {
// Every value of the mesh, up to the fixed part's end, which the values fill.
inline constexpr StList kValueList{4, "value list", &kSignedWord, {}, EListStart::kAtOffset,
                                   kValues};
inline constexpr auto kLayout = Layout(0, Fields(kChildCount), &kValueList);
}  // namespace v2
inline constexpr const StList& kValueList = v2::kValueList;
}  // namespace rcn

// SimMesh_RCNSubObj: two blocks, each its group sizes (a byte each), aligned to 4, then the
// groups' entries in order.
namespace rcn_sub_obj {
inline constexpr U32Field kGroupCount{16, "group count"};
inline constexpr U32Field kWeightGroupCount{20, "weighted group count"};
inline constexpr std::uint32_t kFixedPart = 32;  // where the blocks begin, in both versions
inline constexpr U32Field kWeightGroup{0, "group"};
inline constexpr F32Field kWeight{4, "weight"};
inline constexpr auto kWeightFields = Fields(kWeightGroup, kWeight);
inline constexpr StEntry kWeightEntry{8, kWeightFields.View()};
inline constexpr StList kGroupSizes{1, "group size list", &kByte, kGroupCount,
                                    EListStart::kAtOffset, kFixedPart};
inline constexpr StList kVertexReferences{4, "vertex reference list", &kSignedWord};
inline constexpr StList kWeightGroupSizes{1, "weighted group size list", &kByte,
                                          kWeightGroupCount};
inline constexpr StList kWeights{8, "weighted reference list", &kWeightEntry};
inline constexpr std::uint32_t kBlockAlignment = 4;
namespace v1 {
inline constexpr auto kLayout = Layout(0, Fields(kGroupCount, kWeightGroupCount), &kGroupSizes,
                                       &kVertexReferences, &kWeightGroupSizes, &kWeights);
}
namespace v2 {
inline constexpr U32Field kGroupBlockLength{24, "group block length"};
inline constexpr U32Field kWeightBlockLength{28, "weight block length"};
inline constexpr auto kLayout = Layout(
    kFixedPart,
    Fields(kChildCount, kGroupCount, kWeightGroupCount, kGroupBlockLength, kWeightBlockLength),
    &kGroupSizes, &kVertexReferences, &kWeightGroupSizes, &kWeights);
}  // namespace v2
}  // namespace rcn_sub_obj

}  // namespace layout

// ---- Every type's layouts ------------------------------------------------------------------------

// The layouts of a tag type in both versions (a view of each declaration above): what the views of
// a tag's bytes name, and what the compiler checks below. A type has none in a version whose
// tags it does not read or write; the capsules and collision groups name their usual ones.
struct StTagLayouts {
  bool hasV1 = false;
  StLayout v1;
  bool hasV2 = false;
  StLayout v2;
};

namespace layout::views {
#define QVR_VIEW(name, declaration) inline constexpr StLayout name = declaration.View();
QVR_VIEW(kRootV2, root::v2::kLayout)
QVR_VIEW(kStringV1, string::v1::kLayout)
QVR_VIEW(kStringV2, string::v2::kLayout)
QVR_VIEW(kStrTblV1, str_tbl::v1::kLayout)
QVR_VIEW(kStrTblV2, str_tbl::v2::kLayout)
QVR_VIEW(kCopyNodeV1, copy_node::v1::kLayout)
QVR_VIEW(kCopyNodeV2, copy_node::v2::kLayout)
QVR_VIEW(kCollectionV2, collection::v2::kLayout)
QVR_VIEW(kSimMeshV1, sim_mesh::v1::kLayout)
QVR_VIEW(kSimMeshV2, sim_mesh::v2::kLayout)
QVR_VIEW(kSimLineV1, sim_line::v1::kLayout)
QVR_VIEW(kSimLineV2, sim_line::v2::kLayout)
QVR_VIEW(kNodeTblV1, node_tbl::v1::kLayout)
QVR_VIEW(kNodeTblV2, node_tbl::v2::kLayout)
QVR_VIEW(kLineDefV1, line_def::v1::kLayout)
QVR_VIEW(kLineDefV2, line_def::v2::kLayout)
QVR_VIEW(kAssignNodeV1, assign_node::v1::kLayout)
QVR_VIEW(kAssignNodeV2, assign_node::v2::kLayout)
QVR_VIEW(kAssignSubObjV1, assign_sub_obj::v1::kLayout)
QVR_VIEW(kAssignSubObjV2, assign_sub_obj::v2::kLayout)
QVR_VIEW(kAssignSubObjVtxV1, assign_sub_obj_vtx::v1::kLayout)
QVR_VIEW(kAssignSubObjVtxV2, assign_sub_obj_vtx::v2::kLayout)
QVR_VIEW(kAssignSimVtxV1, assign_sim_vtx::v1::kLayout)
QVR_VIEW(kAssignSimVtxV2, assign_sim_vtx::v2::kLayout)
QVR_VIEW(kSimLinkSrcV1, sim_link_src::v1::kLayout)
QVR_VIEW(kSimLinkSrcV2, sim_link_src::v2::kLayout)
QVR_VIEW(kOldVtxSaveV1, old_vtx_save::v1::kLayout)
QVR_VIEW(kOldVtxSaveV2, old_vtx_save::v2::kLayout)
QVR_VIEW(kSimLinkTarV1, sim_link_tar::v1::kLayout)
QVR_VIEW(kSimLinkTarV2, sim_link_tar::v2::kLayout)
QVR_VIEW(kStacksV2, stacks::v2::kLayout)
QVR_VIEW(kPatternV1, pattern::v1::kLayout)
QVR_VIEW(kPatternV2, pattern::v2::kLayout)
QVR_VIEW(kColsV2, cols::v2::kLayout)
QVR_VIEW(kColPackV2, col_pack::v2::kLayout)
QVR_VIEW(kCapsuleStandardV1, capsule::v1::kStandardLayout)
QVR_VIEW(kCapsuleStandardV2, capsule::v2::kStandardLayout)
QVR_VIEW(kCapsuleTaperedV1, capsule::v1::kTaperedLayout)
QVR_VIEW(kCapsuleTaperedV2, capsule::v2::kTaperedLayout)
QVR_VIEW(kColVtxV1, col_vtx::v1::kLayout)
QVR_VIEW(kColVtxV2, col_vtx::v2::kLayout)
QVR_VIEW(kColVtxShortV2, col_vtx::v2::kShortLayout)
QVR_VIEW(kColIdTblV1, col_id_tbl::v1::kLayout)
QVR_VIEW(kColIdTblV2, col_id_tbl::v2::kLayout)
QVR_VIEW(kColIdInfoV2, col_id_info::v2::kLayout)
QVR_VIEW(kForceV1, force::v1::kLayout)
QVR_VIEW(kForceV2, force::v2::kLayout)
QVR_VIEW(kSkinV1, skin::v1::kLayout)
QVR_VIEW(kSkinV2, skin::v2::kLayout)
QVR_VIEW(kSkinCalcV1, skin_list::v1::kSkinCalcLayout)
QVR_VIEW(kSkinCalcV2, skin_list::v2::kSkinCalcLayout)
QVR_VIEW(kSkinPasteV1, skin_list::v1::kSkinPasteLayout)
QVR_VIEW(kSkinPasteV2, skin_list::v2::kSkinPasteLayout)
QVR_VIEW(kRcnV1, rcn::v1::kLayout)
QVR_VIEW(kRcnV2, rcn::v2::kLayout)
QVR_VIEW(kRcnSubObjV1, rcn_sub_obj::v1::kLayout)
QVR_VIEW(kRcnSubObjV2, rcn_sub_obj::v2::kLayout)
#undef QVR_VIEW
}  // namespace layout::views

// The layouts of a type, by eType; none for a type without a decoding or an encoding.
constexpr StTagLayouts TagLayoutsOf(std::uint32_t eType) {
  namespace v = layout::views;
  const auto both = [](const StLayout& v1, const StLayout& v2) {
    return StTagLayouts{true, v1, true, v2};
  };
  const auto written = [](const StLayout& v2) { return StTagLayouts{false, {}, true, v2}; };
  switch (eType) {
    case kTagRoot:
      return written(v::kRootV2);
    case kTagCols:
      return written(v::kColsV2);
    case kTagColPack:
      return written(v::kColPackV2);
    case kTagCapsuleStandard:
      return both(v::kCapsuleStandardV1, v::kCapsuleStandardV2);
    case kTagCapsuleTapered:
      return both(v::kCapsuleTaperedV1, v::kCapsuleTaperedV2);
    case kTagSimMesh:
      return both(v::kSimMeshV1, v::kSimMeshV2);
    case kTagAssignSubObj:
      return both(v::kAssignSubObjV1, v::kAssignSubObjV2);
    case kTagAssignSubObjVtx:
      return both(v::kAssignSubObjVtxV1, v::kAssignSubObjVtxV2);
    case kTagAssignSimVtx:
      return both(v::kAssignSimVtxV1, v::kAssignSimVtxV2);
    case kTagStacks:
      return written(v::kStacksV2);
    case kTagSkinCalc:
      return both(v::kSkinCalcV1, v::kSkinCalcV2);
    case kTagSkinPaste:
      return both(v::kSkinPasteV1, v::kSkinPasteV2);
    case kTagForce:
      return both(v::kForceV1, v::kForceV2);
    case kTagCtStdLink:
    case kTagCtBendLink:
    case kTagCtFixation:
    case kTagCtStretchLink:
    case kTagBendingStiffness: {
      const StConstraintLayout& kind = *ConstraintLayoutOfType(eType);
      return both(kind.v1, kind.v2);
    }
    case kTagSimLinkTar:
      return both(v::kSimLinkTarV1, v::kSimLinkTarV2);
    case kTagColVtx:
      return both(v::kColVtxV1, v::kColVtxV2);
    case kTagRcn:
      return both(v::kRcnV1, v::kRcnV2);
    case kTagRcnSubObj:
      return both(v::kRcnSubObjV1, v::kRcnSubObjV2);
    case kTagSkin:
      return both(v::kSkinV1, v::kSkinV2);
    case kTagSimLinkSrc:
      return both(v::kSimLinkSrcV1, v::kSimLinkSrcV2);
    case kTagStrTbl:
      return both(v::kStrTblV1, v::kStrTblV2);
    case kTagString:
      return both(v::kStringV1, v::kStringV2);
    case kTagNodeTbl:
      return both(v::kNodeTblV1, v::kNodeTblV2);
    case kTagOldVtxSave:
      return both(v::kOldVtxSaveV1, v::kOldVtxSaveV2);
    case kTagSimLine:
      return both(v::kSimLineV1, v::kSimLineV2);
    case kTagLineDef:
      return both(v::kLineDefV1, v::kLineDefV2);
    case kTagAssignNode:
      return both(v::kAssignNodeV1, v::kAssignNodeV2);
    case kTagPattern:
      return both(v::kPatternV1, v::kPatternV2);
    case kTagColIdTbl:
      return both(v::kColIdTblV1, v::kColIdTblV2);
    case kTagColIdInfo:
      return written(v::kColIdInfoV2);
    case kTagCopyNode:
      return both(v::kCopyNodeV1, v::kCopyNodeV2);
    case kTagCollection:
      return written(v::kCollectionV2);
    default:
      return {};
  }
}

// Every declaration holds together (layout_check::Valid), and exactly the types with a family
// have a version-2 layout: the registry and the declarations agree.
inline constexpr bool kEveryLayoutValid = [] {
  for (std::uint32_t eType = 0; eType < kTagTypes.size(); ++eType) {
    const StTagLayouts layouts = TagLayoutsOf(eType);
    const bool known = kTagTypes[eType].family != TagFamily::kNone;
    if (known != layouts.hasV2) {
      return false;
    }
    if ((layouts.hasV1 && !layout_check::Valid(layouts.v1)) ||
        (layouts.hasV2 && !layout_check::Valid(layouts.v2))) {
      return false;
    }
  }
  return layout_check::Valid(layout::views::kColVtxShortV2);
}();
static_assert(kEveryLayoutValid, "a layout declaration does not hold together");
