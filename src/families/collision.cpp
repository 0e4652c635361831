#include "families/collision.h"

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

bool IsTapered(const StTag& tag) {
  return tag.eType == kTagCapsuleTapered;
}

// The capsule's fields after its two indices, the same in both versions.
template <typename Read>
void ReadCapsuleValues(StCapsule& capsule, bool tapered, Read read) {
  namespace cap = layout::capsule;
  for (int i = 0; i < cap::kParamCount; ++i) {
    capsule.params[static_cast<std::size_t>(i)] = read(cap::Param(i));
  }
  if (tapered) {
    capsule.extraParam = read(cap::kTaperedExtra);
  }
  capsule.trailingWord = read(tapered ? cap::kTaperedTrailingWord : cap::kStandardTrailingWord);
}

}  // namespace

// ---- Shape containers and capsules -------------------------------------------------------------

void CColParser::ParseCapsule(StTag& tag) {
  namespace cap = layout::capsule;
  const bool tapered = IsTapered(tag);
  StCapsule capsule;
  const std::int32_t nameIndex = cursor.Field(cap::kNameIndex);
  std::int64_t nodeIndex = cursor.Field(cap::kNodeIndex);
  ReadCapsuleValues(capsule, tapered,
                    [this](const StField<std::uint32_t>& field) { return cursor.Field(field); });

  const auto nodeCount = static_cast<std::int64_t>(document.nodeTable.size());
  if (nodeIndex >= nodeCount) {
    // The tapered capsule's message has never carried the log prefix.
    document.console.Out(
        tapered ? "Invalid capsule join. Could not get node table index.\n"
                : "\t{QVR Log} Invalid capsule join. Could not get node table index.\n");
    nodeIndex = nodeCount - 1;
  }
  capsule.name = CheckedAt(document.stringTable, nameIndex);
  capsule.nodeName = CheckedAt(document.nodeTable, nodeIndex).name;
  capsule.nameIndex = nameIndex;
  capsule.nodeIndex = static_cast<std::int32_t>(nodeIndex);
  document.AddCapsule(tag, std::move(capsule));
}

void CColParser::ReadCapsule(StTag& tag, CTagBytes& bytes) {
  namespace cap = layout::capsule;
  StCapsule capsule;
  capsule.nameIndex = bytes.Get(cap::kNameIndex);
  capsule.nodeIndex = bytes.Get(cap::kNodeIndex);
  capsule.name = document.StringAt(capsule.nameIndex);
  capsule.nodeName = document.NodeNameAt(capsule.nodeIndex);
  ReadCapsuleValues(capsule, IsTapered(tag),
                    [&bytes](const StField<std::uint32_t>& field) { return bytes.Get(field); });
  document.AddCapsule(tag, std::move(capsule));
}

void CColEncoder::EncodeCols(StEncodedTag& tag) {
  namespace cols = layout::cols::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(cols::kMinusOne, -1);
  part.End(cols::kFixedPart);
}

void CColEncoder::EncodeColPack(StEncodedTag& tag) {
  namespace pack = layout::col_pack::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(pack::kZero, 0u);
  // An empty pack has no shape type to name.
  part.Put(pack::kShapeType,
           tag.source->children.empty() ? 0u : tag.source->children.front()->eType);
  part.End(pack::kFixedPart);
}

void CColEncoder::EncodeCapsule(StEncodedTag& tag) {
  namespace cap = layout::capsule;
  const bool tapered = IsTapered(*tag.source);
  // Every capsule that reaches the encoder was decoded; an empty record only guards the access.
  static const StCapsule kNoCapsule;
  const StCapsule* record = document->CapsuleOf(*tag.source);
  const StCapsule& capsule = record != nullptr ? *record : kNoCapsule;
  CFixedPart part(tag);
  part.Put(cap::kNameIndex, document->WrittenStringIndex(capsule.name, capsule.nameIndex));
  part.Put(cap::kNodeIndex, document->WrittenNodeIndex(capsule.nodeName, capsule.nodeIndex));
  for (int i = 0; i < cap::kParamCount; ++i) {
    part.Put(cap::Param(i), capsule.params[static_cast<std::size_t>(i)]);
  }
  if (tapered) {
    part.Put(cap::kTaperedExtra, capsule.extraParam);
  }
  part.Put(tapered ? cap::kTaperedTrailingWord : cap::kStandardTrailingWord, capsule.trailingWord);
  part.End(tapered ? cap::kTaperedFixedPart : cap::kStandardFixedPart);
}

// ---- Collision vertex groups -------------------------------------------------------------------

namespace {

// The group's words, the same in both versions.
template <typename Read>
void ReadGroupWords(StColVtxGroup& group, Read read) {
  namespace cv = layout::col_vtx;
  group.wordAt12 = read(cv::kWordAt12);
  group.wordAt48 = read(cv::kWordAt48);
  group.wordAt60 = read(cv::kWordAt60);
}

}  // namespace

void CColParser::ParseColVtx(StTag& tag) {
  namespace cv = layout::col_vtx;
  StSimMesh& mesh = *tag.simMesh;
  StColVtxGroup group;
  group.headerSize = tag.sSize;
  ReadGroupWords(group, [this](const U32Field& field) { return cursor.Field(field); });
  const std::uint32_t entryCount = cursor.Field(cv::kEntryCount);
  const std::uint32_t indexCount = cursor.Field(cv::kIndexCount);
  cursor.SeekInTag(group.headerSize);
  group.entries.Append(cursor.ReadList(entryCount, cv::kEntries));
  group.indices.Append(cursor.ReadList(indexCount, cv::kIndices));

  // The tag keeps its group's position as a 16-bit value; past 32767 groups it no longer finds
  // its group and the encoding fails.
  tag.colVtxIndex = static_cast<std::int16_t>(mesh.colVtxGroups.size());
  mesh.colVtxGroups.push_back(std::move(group));
}

void CColParser::ReadColVtx(StTag& tag, CTagBytes& bytes) {
  namespace cv = layout::col_vtx;
  StSimMesh& mesh = *tag.simMesh;
  StColVtxGroup group;
  // Written as 80 bytes when it was read so, as 96 otherwise: either keeps its length.
  group.headerSize = tag.sSize;
  ReadGroupWords(group, [&bytes](const U32Field& field) { return bytes.Get(field); });
  const std::uint32_t entryCount = bytes.Get(cv::kEntryCount);
  const std::uint32_t indexCount = bytes.Get(cv::kIndexCount);
  bytes.SeekTo(tag.sSize);
  group.entries.Append(bytes.List(entryCount, cv::kEntries));
  group.indices.Append(bytes.List(indexCount, cv::kIndices));
  tag.colVtxIndex = static_cast<std::int16_t>(mesh.colVtxGroups.size());
  mesh.colVtxGroups.push_back(std::move(group));
}

void CColEncoder::EncodeColVtx(StEncodedTag& tag) {
  namespace cv = layout::col_vtx;
  const StSimMesh& mesh = *tag.source->simMesh;
  const StColVtxGroup& group =
      CheckedAt(mesh.colVtxGroups, tag.source->colVtxIndex,
                StListName{"collision vertex group", "mesh's collision vertex groups"});
  CFixedPart part(tag);
  part.Put(cv::kWordAt12, group.wordAt12);
  part.Put(cv::kWordAt48, group.wordAt48);
  part.Put(cv::kEntryCount, static_cast<std::uint32_t>(group.entries.size()));
  part.Put(cv::kIndexCount, static_cast<std::uint32_t>(group.indices.size()));
  part.Put(cv::kWordAt60, group.wordAt60);
  part.End(group.headerSize == cv::kShortFixedPart ? cv::kShortFixedPart : cv::kFixedPart);
  AppendEntries(tag.payload, group.entries);
  AppendEntries(tag.payload, group.indices);
  PadPayload(tag);
}

// ---- Collision identifiers ---------------------------------------------------------------------

void CColParser::ParseColIdTable(StTag& /*tag*/) {
  const std::uint32_t count = cursor.Field(layout::col_id_tbl::v1::kEntryCount);
  // Only the last text is kept.
  document.WalkStringChildren(count,
                              [this](std::string&& text) { document.colIdName = std::move(text); });
}

void CColEncoder::EncodeColIdTable(StEncodedTag& tag) {
  namespace tbl = layout::col_id_tbl::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(tbl::kEntryCount, ChildCount(tag));
  part.End(tbl::kFixedPart);
}

void CColEncoder::EncodeColIdInfo(StEncodedTag& tag) {
  namespace info = layout::col_id_info::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(info::kZero, 0u);
  part.Put(info::kFirstOne, 1u);
  part.Put(info::kSecondOne, 1u);
  part.End(info::kFixedPart);
  AppendZeros(tag.payload, info::kZeroTail);
  PadPayload(tag);
}
