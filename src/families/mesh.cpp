/*
 * Turns mesh, line and node-table tags into document records and writes them back in the version-2
 * layouts. Each parse method has two paths: one keeps the positions of a version-2 tag as they
 * stand, the other resolves version-1 positions to names and nodes. A version-1 line definition
 * refers to nodes held by an assignment tag elsewhere under the same line, so the parser finds and
 * decodes that tag first. Node assignments in turn need the node table filled. When encoding from
 * version 1, the ends of each line are searched for again by name and coordinates.
 */
#include "families/mesh.h"

#include <utility>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "encoding/float_key_index.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

constexpr StListName kLineNodesName{"line node", "line's nodes"};
constexpr StListName kLinesName{"line", "definition's lines"};

// A line node's coordinates in an entry of either layout: x, y and z, and w where it has one.
StVec4 CoordsOf(const std::uint8_t* entry, const F32Field& x, const F32Field& y,
                const F32Field& z, const F32Field* w) {
  // The coordinates are copied as raw 32-bit words and not as floating-point values, so their bits
  // reach the output unchanged.
  return StVec4{EntryU32(entry, x.offset), EntryU32(entry, y.offset), EntryU32(entry, z.offset),
                w != nullptr ? EntryU32(entry, w->offset) : 0};
}

}  // namespace

// ---- SimMesh, SimLine and the node table -------------------------------------------------------

void CMeshParser::ParseSimMesh(StTag& tag) {
  StSimMesh& mesh = document.CreateMeshRecord();
  if (ReadsWrittenForm()) {
    namespace v2 = layout::sim_mesh::v2;
    mesh.meshNameIndex = cursor.ReadField(v2::kMeshNameIndex);
    mesh.meshName = document.StringAt(mesh.meshNameIndex);
    mesh.objectNameIndex = -1;  // until an assignment names the object
    mesh.vertexCount = cursor.ReadField(v2::kVertexCount);
    mesh.auxValue = cursor.ReadField(v2::kAuxValue);
    // Any non-zero word becomes true and is written back as 1, so a 5 in the input does not
    // survive as a 5.
    mesh.flagAt28 = cursor.ReadField(v2::kFlagAt28) != 0;
    mesh.flagAt32 = cursor.ReadField(v2::kFlagAt32) != 0;
  } else {
    namespace v1 = layout::sim_mesh::v1;
    mesh.nameIndex = cursor.ReadField(v1::kNameIndex);
    mesh.vertexCount = cursor.ReadField(v1::kVertexCount);
    mesh.auxValue = cursor.ReadField(v1::kAuxValue);
    mesh.flagAt28 = cursor.ReadField(v1::kFlagAt28) != 0;
    mesh.flagAt32 = cursor.ReadField(v1::kFlagAt32) != 0;
  }
  // The tag keeps a plain pointer to a record the document owns, so the record must stay at its
  // address while tags refer to it.
  tag.simMesh = &mesh;
}

void CMeshParser::ParseSimLine(StTag& tag) {
  StSimMesh& line = document.CreateMeshRecord();
  line.isLine = true;
  if (ReadsWrittenForm()) {
    namespace v2 = layout::sim_line::v2;
    // The one name index of a line tag names the object, whereas that of a version-2 mesh tag
    // names the mesh.
    line.objectNameIndex = cursor.ReadField(v2::kNameIndex);
    line.objectName = document.StringAt(line.objectNameIndex);
    // A line's assignments name it "Line", as version 1 has it.
    line.meshName = "Line";
    line.meshNameIndex = document.StringIndexOf(line.meshName);
    line.vertexCount = cursor.ReadField(v2::kVertexCount);
    line.auxValue = cursor.ReadField(v2::kAuxValue);
  } else {
    namespace v1 = layout::sim_line::v1;
    line.nameIndex = cursor.ReadField(v1::kNameIndex);
    line.vertexCount = cursor.ReadField(v1::kVertexCount);
    line.auxValue = cursor.ReadField(v1::kAuxValue);
  }
  tag.simMesh = &line;
}

void CMeshParser::ParseNodeTable(StTag& tag) {
  if (!ReadsWrittenForm()) {
    // Version 1 goes by the table itself: once it holds nodes, later node tables are skipped.
    if (document.nodeTable.empty()) {
      ReadNodeTableWalk();
    }
    return;
  }
  // Every node table of a written file holds the whole table: the first one read is it.
  if (document.tablesRead.nodes) {
    return;
  }
  // A flag and not the table's size marks the read, so an empty first table also counts as the one
  // to keep.
  document.tablesRead.nodes = true;
  std::int32_t index = 0;
  document.ReadStringChildren(tag, [&](std::string_view name) {
    document.nodeTable.push_back(StNode{index++, std::string(name), StVec4{}});
  });
  // Built once the last node is in, so that the index covers the whole table.
  document.IndexNodeTable();
}

void CMeshParser::ReadNodeTableWalk() {
  const std::uint32_t count = cursor.ReadField(layout::node_tbl::v1::kNodeCount);
  document.nodeTable.clear();
  document.console.Out(Format("\t{QVR Log} Total Nodes: %d\n", static_cast<int>(count)));
  std::int32_t index = 0;
  document.WalkStringChildren(count, [&](std::string&& name) {
    document.nodeTable.push_back(StNode{index++, std::move(name), StVec4{}});
  });
  document.IndexNodeTable();
}

// ---- Lines: definitions and node assignments ---------------------------------------------------

void CMeshParser::ParseLineDef(StTag& tag) {
  if (ReadsWrittenForm()) {
    // The ends as written: version 2 may hold a first node after the last, or -1 for an end
    // whose position matched no node.
    namespace ld = layout::line_def;
    StLineLists& line = tag.simMesh->Lines();
    const std::uint32_t count = cursor.ReadField(ld::v2::kEntries.count);
    cursor.SeekToStartOf(ld::v2::kEntries);
    const std::span<const std::uint8_t> entries = cursor.ReadList(count, ld::v2::kEntries);
    line.lineCount = count;
    // Each line starts without nodes, since the written form needs its two positions alone. The
    // slot word is not read: the place in the list stands for it, and the encoder writes that
    // place as the slot.
    line.lines.assign(count, StLine{});
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint8_t* entry = entries.data() + std::size_t{ld::kEntry.size} * k;
      line.lines[k].firstNode = static_cast<std::int32_t>(EntryU32(entry, ld::kFirstNode.offset));
      line.lines[k].lastNode = static_cast<std::int32_t>(EntryU32(entry, ld::kLastNode.offset));
    }
    return;
  }
  const std::uint64_t lineDefStart = cursor.TagStart();
  // Must run before the entries are read, because ReadLineEntries looks its nodes up in the list
  // that the assignment fills.
  DecodeLineAssignment();
  // The nested decode moved the cursor to the assignment tag.
  cursor.EnterTag(lineDefStart);
  ReadLineEntries(*tag.simMesh);
}

void CMeshParser::DecodeLineAssignment() {
  StTag* line = document.DecodingParent();
  if (line == nullptr) {
    return;
  }
  StFoundTag found;
  const auto known = assignmentOfLine_.find(line);
  if (known != assignmentOfLine_.end()) {
    found = known->second;
  } else {
    found = FindAssignNodeTag(*line);
    // A failed search is remembered too, so several definitions under one line walk its tags once.
    // The map is keyed by the tag's address and holds tag pointers, so the tags must not move
    // while it is in use.
    assignmentOfLine_.emplace(line, found);
  }
  if (found.tag == nullptr) {
    return;
  }
  // ParseAssignNode checks this record for nodes already read, so it has to be set before the tag
  // is decoded.
  found.tag->simMesh = line->simMesh;
  // Decodes it unless its record already holds line nodes; the caller restores the cursor.
  StTag* const decodingParent = document.DecodingParent();
  // ParseAssignNode stores its nodes in the record of the decoding parent, so the assignment's own
  // parent stands in for the call. The earlier parent is put back for the definition still being
  // decoded.
  document.SetDecodingParent(found.parent);
  document.DecodeTag(found.tag);
  document.SetDecodingParent(decodingParent);
}

void CMeshParser::ReadLineEntries(StSimMesh& record) {
  namespace ld = layout::line_def;
  const std::uint32_t count = cursor.ReadField(ld::v1::kEntries.count);
  cursor.SeekToStartOf(ld::v1::kEntries);
  const std::span<const std::uint8_t> entries = cursor.ReadList(count, ld::v1::kEntries);
  StLineLists& lists = record.Lines();
  lists.lineCount = count;
  // Resized and not cleared: a slot that no entry names keeps what it held, which for a new slot
  // is a line without nodes. WriteLineDef refuses such a line.
  lists.lines.resize(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* entry = entries.data() + std::size_t{ld::kEntry.size} * k;
    const std::uint32_t slot = EntryU32(entry, ld::kSlot.offset);
    const auto firstNode = static_cast<std::int32_t>(EntryU32(entry, ld::kFirstNode.offset));
    const std::uint32_t lastNode = EntryU32(entry, ld::kLastNode.offset);
    std::vector<StLineNode> nodes;
    const auto first = static_cast<std::uint32_t>(firstNode);
    // Compared unsigned, so a first node of -1 counts as 4294967295 and lies after any smaller
    // last node. A run from 3 to 6 keeps nodes 3 and 6, one from 4 to 4 keeps a single node, and
    // one from 5 to 2 keeps none.
    if (first <= lastNode) {
      // Every node of the run must exist; checking the last one checks them all.
      const StLineNode& last = CheckedAt(lists.lineNodes, lastNode, kLineNodesName);
      nodes.push_back(CheckedAt(lists.lineNodes, first, kLineNodesName));
      if (first != lastNode) {
        nodes.push_back(last);
      }
    }
    // The slot comes from the file and must lie below the count: with 2 entries, slot 2 is
    // rejected. When two entries name the same slot, the later one replaces the earlier.
    CheckedAt(lists.lines, slot, StListName{"slot", "definition's lines"}) =
        StLine{firstNode, static_cast<std::int32_t>(lastNode), std::move(nodes)};
  }
}

void CMeshParser::ParseAssignNode(StTag& tag) {
  namespace an = layout::assign_node;
  if (ReadsWrittenForm()) {
    StLineLists& line = tag.simMesh->Lines();
    const std::uint32_t count = cursor.ReadField(an::v2::kEntries.count);
    cursor.SeekToStartOf(an::v2::kEntries);
    const std::span<const std::uint8_t> entries = cursor.ReadList(count, an::v2::kEntries);
    // A second written assignment for the same record replaces the nodes of the first, whereas the
    // version-1 path below appends to its list.
    line.lineNodes.clear();
    line.lineNodes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = entries.data() + std::size_t{an::kNarrowEntry.size} * i;
      const auto nodeIndex = static_cast<std::int32_t>(EntryU32(entry, an::kNode.offset));
      line.lineNodes.push_back(StLineNode{nodeIndex, document.NodeNameAt(nodeIndex),
                                          CoordsOf(entry, an::kX, an::kY, an::kZ, nullptr)});
    }
    return;
  }
  // Decoded once: either here or earlier on behalf of the line's definition. The entries go to
  // the record of the tag's parent; without one there is nowhere to put them.
  const StTag* parent = document.DecodingParent();
  StSimMesh* parentRecord = parent != nullptr ? parent->simMesh : nullptr;
  if (!std::as_const(*tag.simMesh).Lines().lineNodes.empty() || parentRecord == nullptr) {
    return;
  }
  // Both layouts of version 1 are counted by the same word.
  const std::uint32_t count = cursor.ReadField(an::v1::kNarrowEntries.count);
  if (count == 0) {
    return;
  }
  // The wide layout has a zero w word after a node index whose low half is set. A look-ahead
  // word beyond the end of the file counts as non-zero.
  const U32Field& nodeAt = an::v1::kLookAheadNode;
  const U32Field& wAt = an::v1::kLookAheadW;
  // The bounds are tested first, so neither word is read unless the tag holds both. A node word of
  // 5 followed by a zero w means wide; a node word of 0x00010000 has an empty low half and means
  // narrow.
  const bool wide = cursor.HoldsInTag(nodeAt.offset, ScalarSize(nodeAt.kScalar)) &&
                    cursor.HoldsInTag(wAt.offset, ScalarSize(wAt.kScalar)) &&
                    (cursor.ReadField(nodeAt) & 0xFFFFu) != 0 && cursor.ReadField(wAt) == 0;
  const StList& list = wide ? an::v1::kWideEntries : an::v1::kNarrowEntries;
  cursor.SeekToStartOf(list);
  const std::span<const std::uint8_t> entries = cursor.ReadList(count, list);
  std::vector<StLineNode>& lineNodes = parentRecord->Lines().lineNodes;
  lineNodes.reserve(lineNodes.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries.data() + std::size_t{list.entrySize} * i;
    const std::int32_t nodeIndex = static_cast<std::int32_t>(
        EntryU32(entry, wide ? an::v1::kWideNode.offset : an::kNode.offset));
    namespace v1 = an::v1;
    const StVec4 coords = wide ? CoordsOf(entry, v1::kWideX, v1::kWideY, v1::kWideZ, &v1::kWideW)
                               : CoordsOf(entry, an::kX, an::kY, an::kZ, nullptr);
    // The position must exist in the node table here, while the written form above keeps whatever
    // index it reads. The name is copied from the table because the encoder searches by name.
    const StNode& node = CheckedAt(document.nodeTable, nodeIndex);
    lineNodes.push_back(StLineNode{node.index, node.name, coords});
  }
}

CMeshParser::StFoundTag CMeshParser::FindAssignNodeTag(StTag& tag) {
  // The reader bounds the nesting depth, so this recursion is bounded too.
  for (StTag& child : tag.Children()) {
    if (child.eType == kTagAssignNode) {
      // The parent is returned with the tag because decoding needs it. The search is depth first:
      // a child's whole subtree is looked through before its next sibling, and the first match
      // wins.
      return StFoundTag{&child, &tag};
    }
    if (const StFoundTag found = FindAssignNodeTag(child); found.tag != nullptr) {
      return found;
    }
  }
  return StFoundTag{};
}

void CMeshEncoder::EncodeSimMesh(StEncodedTag& tag) {
  namespace v2 = layout::sim_mesh::v2;
  const StSimMesh& mesh = *tag.source->simMesh;
  CLayoutWriter(tag, v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(v2::kMeshNameIndex, WrittenStringIndex(mesh.meshName, mesh.meshNameIndex))
      .Set(v2::kVertexCount, mesh.vertexCount)
      .Set(v2::kAuxValue, mesh.auxValue)
      .Set(v2::kFlagAt28, mesh.flagAt28 ? 1u : 0u)
      .Set(v2::kFlagAt32, mesh.flagAt32 ? 1u : 0u)
      .WriteFixedPart();
}

void CMeshEncoder::EncodeSimLine(StEncodedTag& tag) {
  namespace v2 = layout::sim_line::v2;
  const StSimMesh& line = *tag.source->simMesh;
  CLayoutWriter(tag, v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(v2::kNameIndex, WrittenStringIndex(line.objectName, line.objectNameIndex))
      .Set(v2::kVertexCount, line.vertexCount)
      .Set(v2::kAuxValue, line.auxValue)
      .WriteFixedPart();
}

void CMeshEncoder::EncodeNodeTable(StEncodedTag& tag) {
  namespace v2 = layout::node_tbl::v2;
  // The two counts have different sources: the children present under this tag, and the nodes in
  // the document's table.
  CLayoutWriter(tag, v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(v2::kNodeCount, static_cast<std::uint32_t>(document->nodeTable.size()))
      .WriteFixedPart();
}

void CMeshEncoder::EncodeLineDef(StEncodedTag& tag) {
  // The callback may be handed a copy of the tag with its own payload, and its bytes are reused
  // for other tags of the record. WriteLineDef must therefore write to its argument alone and
  // depend on nothing but the record and the document.
  lineDefPayloads_.Write(*tag.source->simMesh, tag,
                         [this](StEncodedTag& each) { WriteLineDef(each); });
}

namespace {

void AppendLineEntry(StEncodedTag& tag, std::uint32_t slot, std::int32_t first, std::int32_t last) {
  // A position of -1 goes out as 0xFFFFFFFF, which the version-2 parser casts back to -1.
  AppendEntry(tag.payload, layout::line_def::kEntry,
              {slot, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
}

}  // namespace

void CMeshEncoder::WriteLineDef(StEncodedTag& tag) {
  namespace ld = layout::line_def;
  const StLineLists& line = std::as_const(*tag.source->simMesh).Lines();
  CLayoutWriter(tag, ld::v2::kLayout).Set(ld::kLineCount, line.lineCount).WriteFixedPart();
  if (document->KeepsWrittenForm()) {
    for (std::uint32_t i = 0; i < line.lineCount; ++i) {
      // The line count and the list are separate fields, so the access is checked in case the
      // count exceeds the list.
      const StLine& entry = CheckedAt(line.lines, i, kLinesName);
      AppendLineEntry(tag, i, entry.firstNode, entry.lastNode);
    }
  } else if (line.lineCount != 0) {
    // Names meet under their first node-table position, found by the name's address: equal
    // names have equal keys, and no name is hashed per entry.
    std::unordered_map<std::int32_t, std::int32_t> byName;
    CFloatKeyIndex byPosition;
    for (std::size_t i = 0; i < line.lineNodes.size(); ++i) {
      const StLineNode& node = line.lineNodes[i];
      const std::int32_t key = document->NodeIndexOf(node.name);
      // try_emplace keeps the first node of a name: for nodes a, b, a the name a stays at 0.
      byName.try_emplace(key, static_cast<std::int32_t>(i));
      byPosition.Insert(key, node.coords, static_cast<std::int32_t>(i));
    }
    for (std::uint32_t i = 0; i < line.lineCount; ++i) {
      const StLine& entry = CheckedAt(line.lines, i, kLinesName);
      if (entry.nodes.empty()) {
        throw CFormatError("line " + std::to_string(i) +
                           " of the definition runs over no nodes (no entry gave it any, or its "
                           "first node lies after its last)");
      }
      // The first end is matched by name alone, the last by name and coordinates. With nodes a, b,
      // a, c, a line from 2 to 3 gets 0 as its first position, because a is first met there. A
      // line of one node has the same front and back.
      const auto first = byName.find(document->NodeIndexOf(entry.nodes.front().name));
      const StLineNode& last = entry.nodes.back();
      AppendLineEntry(tag, i, first == byName.end() ? -1 : first->second,
                      byPosition.Find(document->NodeIndexOf(last.name), last.coords));
    }
  }
  PadPayload(tag);
}

void CMeshEncoder::EncodeAssignNode(StEncodedTag& tag) {
  namespace an = layout::assign_node;
  const StLineLists& line = std::as_const(*tag.source->simMesh).Lines();
  CLayoutWriter(tag, an::v2::kLayout)
      .Count(an::v2::kEntries, line.lineNodes.size())
      .WriteFixedPart();
  // Always the narrow layout: w is not carried over.
  for (const StLineNode& node : line.lineNodes) {
    // The values are given in the entry's order, coordinates before the node. From version 1 the
    // node is looked up by name, so two nodes of one name at 2 and 5 are both written as 2.
    AppendEntry(tag.payload, an::kNarrowEntry,
                {node.coords.x, node.coords.y, node.coords.z,
                 static_cast<std::uint32_t>(WrittenNodeIndex(node.name, node.index))});
  }
  // Padding follows the last entry, since anything appended after it would no longer join onto the
  // list.
  PadPayload(tag);
}
