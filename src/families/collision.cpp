/*
 * Reads collision tags into records and writes those records back in the version-2 layouts. A
 * capsule becomes a document record tied to its tag, a vertex group joins its mesh's list with its
 * position kept on the tag, and the identifier texts go to one document field. The encoder finds
 * capsules and groups again through the same tag, so parsing has to come first. The container tags
 * need no record: their fields come from the tag's children.
 */
#include "families/collision.h"

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

bool IsTapered(const StTag& tag) {
  // Parsing and encoding both choose their layout by this test, so the extra parameter is read and
  // written for the same tags.
  return tag.eType == kTagCapsuleTapered;
}

const U32Field& TrailingWordOf(bool tapered) {
  namespace cap = layout::capsule;
  return tapered ? cap::kTaperedTrailingWord : cap::kStandardTrailingWord;
}

}  // namespace

// ---- Shape containers and capsules -------------------------------------------------------------

void CColParser::ParseCapsule(StTag& tag) {
  namespace cap = layout::capsule;
  const bool tapered = IsTapered(tag);
  StCapsule capsule;
  const std::int32_t nameIndex = cursor.ReadField(cap::kNameIndex);
  // Held in 64 bits so that it compares with the table's size as a signed number.
  std::int64_t nodeIndex = cursor.ReadField(cap::kNodeIndex);
  for (int i = 0; i < cap::kParamCount; ++i) {
    capsule.params[static_cast<std::size_t>(i)] = cursor.ReadField(cap::Param(i));
  }
  if (tapered) {
    capsule.extraParam = cursor.ReadField(cap::kTaperedExtra);
  }
  capsule.trailingWord = cursor.ReadField(TrailingWordOf(tapered));
  capsule.nameIndex = nameIndex;
  if (ReadsWrittenForm()) {
    capsule.nodeIndex = static_cast<std::int32_t>(nodeIndex);
    capsule.name = document.StringAt(capsule.nameIndex);
    capsule.nodeName = document.NodeNameAt(capsule.nodeIndex);
    document.AddCapsule(tag, std::move(capsule));
    return;
  }

  const auto nodeCount = static_cast<std::int64_t>(document.nodeTable.size());
  if (nodeIndex >= nodeCount) {
    // The tapered capsule's message has never carried the log prefix.
    document.console.Out(
        tapered ? "Invalid capsule join. Could not get node table index.\n"
                : "\t{QVR Log} Invalid capsule join. Could not get node table index.\n");
    // With 5 nodes an index of 7 becomes 4. A negative index passes the test unchanged and an
    // empty table gives -1, so the result still goes through CheckedAt below.
    nodeIndex = nodeCount - 1;
  }
  capsule.name = CheckedAt(document.stringTable, nameIndex);
  capsule.nodeName = CheckedAt(document.nodeTable, nodeIndex).name;
  capsule.nodeIndex = static_cast<std::int32_t>(nodeIndex);
  document.AddCapsule(tag, std::move(capsule));
}

void CColEncoder::EncodeCols(StEncodedTag& tag) {
  CLayoutWriter(tag, layout::cols::v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .WriteFixedPart();
}

void CColEncoder::EncodeColPack(StEncodedTag& tag) {
  namespace pack = layout::col_pack::v2;
  // An empty pack has no shape type to name.
  const auto children = tag.source->Children();
  // The pack names one shape type, that of its first child; later children have no part in it.
  CLayoutWriter(tag, pack::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(pack::kShapeType, children.empty() ? 0u : children.front().eType)
      .WriteFixedPart();
}

void CColEncoder::EncodeCapsule(StEncodedTag& tag) {
  namespace cap = layout::capsule;
  const bool tapered = IsTapered(*tag.source);
  // Every capsule that reaches the encoder was decoded; an empty record only guards the access.
  static const StCapsule kNoCapsule;
  const StCapsule* record = document->CapsuleOf(*tag.source);
  const StCapsule& capsule = record != nullptr ? *record : kNoCapsule;
  CLayoutWriter out(tag, tapered ? cap::v2::kTaperedLayout.View() : cap::v2::kStandardLayout.View());
  // A record in the written form gets its held index back. Otherwise the index is looked up by
  // name, so equal names meet at their first position, and a table the output lacks gives -1.
  out.Set(cap::kNameIndex, WrittenStringIndex(capsule.name, capsule.nameIndex));
  out.Set(cap::kNodeIndex, WrittenNodeIndex(capsule.nodeName, capsule.nodeIndex));
  for (int i = 0; i < cap::kParamCount; ++i) {
    out.Set(cap::Param(i), capsule.params[static_cast<std::size_t>(i)]);
  }
  if (tapered) {
    out.Set(cap::kTaperedExtra, capsule.extraParam);
  }
  out.Set(TrailingWordOf(tapered), capsule.trailingWord);
  out.WriteFixedPart();
}

// ---- Collision vertex groups -------------------------------------------------------------------

void CColParser::ParseColVtx(StTag& tag) {
  namespace cv = layout::col_vtx;
  StSimMesh& mesh = *tag.simMesh;
  StColVtxGroup group;
  // Written as 80 bytes when it was read so, as 96 otherwise: either keeps its length.
  group.headerSize = cursor.ReadField(layout::kSizeField);
  group.wordAt12 = cursor.ReadField(cv::kWordAt12);
  group.wordAt48 = cursor.ReadField(cv::kWordAt48);
  group.wordAt60 = cursor.ReadField(cv::kWordAt60);
  const std::uint32_t entryCount = cursor.ReadField(cv::kEntries.count);
  const std::uint32_t indexCount = cursor.ReadField(cv::kIndices.count);
  // One seek serves both lists: the indices are read from where the entries end, so the two reads
  // must keep this order.
  cursor.SeekToStartOf(cv::kEntries);
  group.entries.Append(cursor.ReadList(entryCount, cv::kEntries));
  group.indices.Append(cursor.ReadList(indexCount, cv::kIndices));

  // The tag keeps its group's position as a 16-bit value; past 32767 groups it no longer finds
  // its group and the encoding fails.
  std::vector<StColVtxGroup>& groups = mesh.ColVtxGroups();
  // The size before the append is the new group's position: 0 for the first, 2 when two are there
  // already. Taken after push_back it would point one too far.
  tag.SetColVtxIndex(static_cast<std::int16_t>(groups.size()));
  groups.push_back(std::move(group));
}

void CColEncoder::EncodeColVtx(StEncodedTag& tag) {
  namespace cv = layout::col_vtx;
  const StSimMesh& mesh = *tag.source->simMesh;
  const StColVtxGroup& group =
      CheckedAt(mesh.ColVtxGroups(), tag.source->ColVtxIndex(),
                StListName{"collision vertex group", "mesh's collision vertex groups"});
  CLayoutWriter(tag, group.headerSize == cv::kShortFixedPart ? cv::v2::kShortLayout.View()
                                                             : cv::v2::kLayout.View())
      .Set(cv::kWordAt12, group.wordAt12)
      .Set(cv::kWordAt48, group.wordAt48)
      .Set(cv::kWordAt60, group.wordAt60)
      .Write(group.entries, group.indices);
}

// ---- Collision identifiers ---------------------------------------------------------------------

void CColParser::ParseColIdTable(StTag& /*tag*/) {
  const std::uint32_t count = cursor.ReadField(layout::col_id_tbl::v1::kEntryCount);
  // Only the last text is kept.
  document.WalkStringChildren(count,
                              [this](std::string&& text) { document.colIdName = std::move(text); });
}

void CColEncoder::EncodeColIdTable(StEncodedTag& tag) {
  namespace tbl = layout::col_id_tbl::v2;
  // The child count goes out twice, in the common field and as the entry count, so both follow the
  // children present and not the count once read.
  CLayoutWriter(tag, tbl::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(tbl::kEntryCount, ChildCount(tag))
      .WriteFixedPart();
}

void CColEncoder::EncodeColIdInfo(StEncodedTag& tag) {
  namespace info = layout::col_id_info::v2;
  CLayoutWriter(tag, info::kLayout).Set(layout::kChildCount, ChildCount(tag)).WriteFixedPart();
  // The zero tail lies beyond the fixed part, so it follows it, and the padding comes last to take
  // in the whole payload.
  AppendZeros(tag.payload, info::kZeroTail);
  PadPayload(tag);
}
