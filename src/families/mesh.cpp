#include "families/mesh.h"

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "encoding/encoded_tag.h"
#include "encoding/float_key_index.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

constexpr StListName kLineNodesName{"line node", "line's nodes"};
constexpr StListName kLinesName{"line", "definition's lines"};

StVec4 Coords(const std::uint8_t* entry, std::uint32_t at, bool withW) {
  return StVec4{EntryU32(entry, at), EntryU32(entry, at + 4), EntryU32(entry, at + 8),
                withW ? EntryU32(entry, at + 12) : 0};
}

}  // namespace

// ---- SimMesh, SimLine and the node table -------------------------------------------------------

void CMeshParser::ParseSimMesh(StTag& tag) {
  namespace v1 = layout::sim_mesh::v1;
  StSimMesh& mesh = document.CreateMeshRecord();
  mesh.nameIndex = cursor.Field(v1::kNameIndex);
  mesh.vertexCount = cursor.Field(v1::kVertexCount);
  mesh.auxValue = cursor.Field(v1::kAuxValue);
  mesh.flagAt28 = cursor.Field(v1::kFlagAt28) != 0;
  mesh.flagAt32 = cursor.Field(v1::kFlagAt32) != 0;
  tag.simMesh = &mesh;
}

void CMeshParser::ReadSimMesh(StTag& tag, CTagBytes& bytes) {
  namespace v2 = layout::sim_mesh::v2;
  StSimMesh& mesh = document.CreateMeshRecord();
  mesh.meshNameIndex = bytes.Get(v2::kMeshNameIndex);
  mesh.meshName = document.StringAt(mesh.meshNameIndex);
  mesh.objectNameIndex = -1;  // until an assignment names the object
  mesh.vertexCount = bytes.Get(v2::kVertexCount);
  mesh.auxValue = bytes.Get(v2::kAuxValue);
  mesh.flagAt28 = bytes.Get(v2::kFlagAt28) != 0;
  mesh.flagAt32 = bytes.Get(v2::kFlagAt32) != 0;
  tag.simMesh = &mesh;
}

void CMeshParser::ParseSimLine(StTag& tag) {
  namespace v1 = layout::sim_line::v1;
  StSimMesh& line = document.CreateMeshRecord();
  line.isLine = true;
  line.nameIndex = cursor.Field(v1::kNameIndex);
  line.vertexCount = cursor.Field(v1::kVertexCount);
  line.auxValue = cursor.Field(v1::kAuxValue);
  tag.simMesh = &line;
}

void CMeshParser::ReadSimLine(StTag& tag, CTagBytes& bytes) {
  namespace v2 = layout::sim_line::v2;
  StSimMesh& line = document.CreateMeshRecord();
  line.isLine = true;
  line.objectNameIndex = bytes.Get(v2::kNameIndex);
  line.objectName = document.StringAt(line.objectNameIndex);
  // A line's assignments name it "Line", as version 1 has it.
  line.meshName = "Line";
  line.meshNameIndex = document.StringIndexOf(line.meshName);
  line.vertexCount = bytes.Get(v2::kVertexCount);
  line.auxValue = bytes.Get(v2::kAuxValue);
  tag.simMesh = &line;
}

void CMeshParser::ParseNodeTableTag(StTag& /*tag*/) {
  if (document.nodeTable.empty()) {
    ParseNodeTable();
  }
}

void CMeshParser::ParseNodeTable() {
  const std::uint32_t count = cursor.Field(layout::node_tbl::v1::kNodeCount);
  document.nodeTable.clear();
  document.console.Out(Format("\t{QVR Log} Total Nodes: %d\n", static_cast<int>(count)));
  std::int32_t index = 0;
  document.WalkStringChildren(count, [&](std::string&& name) {
    document.nodeTable.push_back(StNode{index++, std::move(name), StVec4{}});
  });
  document.IndexNodeTable();
}

void CMeshParser::ReadNodeTable(StTag& tag, CTagBytes& /*bytes*/) {
  // Every node table of a written file holds the whole table: the first one read is it.
  if (document.tablesRead.nodes) {
    return;
  }
  document.tablesRead.nodes = true;
  std::int32_t index = 0;
  document.ReadStringChildren(tag, [&](std::string_view name) {
    document.nodeTable.push_back(StNode{index++, std::string(name), StVec4{}});
  });
  document.IndexNodeTable();
}

void CMeshEncoder::EncodeSimMesh(StEncodedTag& tag) {
  namespace v2 = layout::sim_mesh::v2;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(v2::kMeshNameIndex, document->WrittenStringIndex(mesh.meshName, mesh.meshNameIndex));
  part.Put(v2::kVertexCount, mesh.vertexCount);
  part.Put(v2::kAuxValue, mesh.auxValue);
  part.Put(v2::kFlagAt28, mesh.flagAt28 ? 1u : 0u);
  part.Put(v2::kFlagAt32, mesh.flagAt32 ? 1u : 0u);
  part.End(v2::kFixedPart);
}

void CMeshEncoder::EncodeSimLine(StEncodedTag& tag) {
  namespace v2 = layout::sim_line::v2;
  const StSimMesh& line = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(v2::kNameIndex, document->WrittenStringIndex(line.objectName, line.objectNameIndex));
  part.Put(v2::kVertexCount, line.vertexCount);
  part.Put(v2::kAuxValue, line.auxValue);
  part.End(v2::kFixedPart);
}

void CMeshEncoder::EncodeNodeTable(StEncodedTag& tag) {
  namespace v2 = layout::node_tbl::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(v2::kNodeCount, static_cast<std::uint32_t>(document->nodeTable.size()));
  part.End(v2::kFixedPart);
}

// ---- Lines: definitions and node assignments ---------------------------------------------------

void CMeshParser::ParseLineDefTag(StTag& tag) {
  const std::uint64_t lineDefStart = cursor.TagStart();
  DecodeLineAssignment(tag);
  // The nested decode moved the cursor to the assignment tag.
  cursor.EnterTag(lineDefStart);
  ParseLineDef(*tag.simMesh);
}

void CMeshParser::DecodeLineAssignment(StTag& lineDef) {
  StTag* line = lineDef.parent;
  if (line == nullptr) {
    return;
  }
  StTag* found = nullptr;
  const auto known = assignmentOfLine_.find(line);
  if (known != assignmentOfLine_.end()) {
    found = known->second;
  } else {
    for (auto& child : line->children) {
      found = child->eType == kTagAssignNode ? child.get() : FindAssignNodeTag(*child);
      if (found != nullptr) {
        break;
      }
    }
    assignmentOfLine_.emplace(line, found);
  }
  if (found == nullptr) {
    return;
  }
  found->simMesh = line->simMesh;
  // Decodes it unless its record already holds line nodes; the caller restores the cursor.
  document.DecodeTag(found);
}

void CMeshParser::ParseLineDef(StSimMesh& record) {
  namespace ld = layout::line_def;
  const std::uint32_t count = cursor.Field(ld::kLineCount);
  cursor.SeekInTag(ld::kFixedPart);
  const std::span<const std::uint8_t> entries = cursor.ReadList(count, ld::kEntries);
  record.lineCount = count;
  record.lines.resize(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* entry = entries.data() + std::size_t{ld::kEntries.entrySize} * k;
    const std::uint32_t slot = EntryU32(entry, ld::kSlot.offset);
    const auto firstNode = static_cast<std::int32_t>(EntryU32(entry, ld::kFirstNode.offset));
    const std::uint32_t lastNode = EntryU32(entry, ld::kLastNode.offset);
    std::vector<StLineNode> nodes;
    const auto first = static_cast<std::uint32_t>(firstNode);
    if (first <= lastNode) {
      // Every node of the run must exist; checking the last one checks them all.
      const StLineNode& last = CheckedAt(record.lineNodes, lastNode, kLineNodesName);
      nodes.push_back(CheckedAt(record.lineNodes, first, kLineNodesName));
      if (first != lastNode) {
        nodes.push_back(last);
      }
    }
    CheckedAt(record.lines, slot, StListName{"slot", "definition's lines"}) =
        StLine{firstNode, static_cast<std::int32_t>(lastNode), std::move(nodes)};
  }
}

void CMeshParser::ReadLineDef(StTag& tag, CTagBytes& bytes) {
  namespace ld = layout::line_def;
  StSimMesh& line = *tag.simMesh;
  const std::uint32_t count = bytes.Get(ld::kLineCount);
  bytes.SeekTo(tag.sSize);
  const std::span<const std::uint8_t> entries = bytes.List(count, ld::kEntries);
  // The ends as written: version 2 may hold a first node after the last, or -1 for an end
  // whose position matched no node.
  line.lineCount = count;
  line.lines.assign(count, StLine{});
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* entry = entries.data() + std::size_t{ld::kEntries.entrySize} * k;
    line.lines[k].firstNode = static_cast<std::int32_t>(EntryU32(entry, ld::kFirstNode.offset));
    line.lines[k].lastNode = static_cast<std::int32_t>(EntryU32(entry, ld::kLastNode.offset));
  }
}

void CMeshParser::ParseAssignNode(StTag& tag) {
  namespace an = layout::assign_node;
  // Decoded once: either here or earlier on behalf of the line's definition. The entries go to
  // the record of the tag's parent; without one there is nowhere to put them.
  StSimMesh* parentRecord = tag.parent != nullptr ? tag.parent->simMesh : nullptr;
  if (!tag.simMesh->lineNodes.empty() || parentRecord == nullptr) {
    return;
  }
  StSimMesh& record = *parentRecord;
  const std::uint32_t count = cursor.Field(an::kNodeCount);
  if (count == 0) {
    return;
  }
  // The wide layout has a zero w word after a node index whose low half is set. A look-ahead
  // word beyond the end of the file counts as non-zero.
  const std::uint32_t nodeAt = an::v1::kLookAheadNode.offset;
  const std::uint32_t wAt = an::v1::kLookAheadW.offset;
  const bool wide = cursor.HoldsInTag(nodeAt, 4) && cursor.HoldsInTag(wAt, 4) &&
                    (cursor.U32InTag(nodeAt) & 0xFFFFu) != 0 && cursor.U32InTag(wAt) == 0;
  const StList& list = wide ? an::v1::kWideEntries : an::kEntries;
  cursor.SeekInTag(an::kFixedPart);
  const std::span<const std::uint8_t> entries = cursor.ReadList(count, list);
  record.lineNodes.reserve(record.lineNodes.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries.data() + std::size_t{list.entrySize} * i;
    const std::int32_t nodeIndex = static_cast<std::int32_t>(
        EntryU32(entry, wide ? an::v1::kWideNode.offset : an::kNode.offset));
    const StVec4 coords =
        wide ? Coords(entry, an::v1::kWideCoords, true) : Coords(entry, an::kCoords, false);
    const StNode& node = CheckedAt(document.nodeTable, nodeIndex);
    record.lineNodes.push_back(StLineNode{node.index, node.name, coords});
  }
}

void CMeshParser::ReadAssignNode(StTag& tag, CTagBytes& bytes) {
  namespace an = layout::assign_node;
  StSimMesh& line = *tag.simMesh;
  const std::uint32_t count = bytes.Get(an::kNodeCount);
  bytes.SeekTo(tag.sSize);
  const std::span<const std::uint8_t> entries = bytes.List(count, an::kEntries);
  line.lineNodes.clear();
  line.lineNodes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries.data() + std::size_t{an::kEntries.entrySize} * i;
    const auto nodeIndex = static_cast<std::int32_t>(EntryU32(entry, an::kNode.offset));
    line.lineNodes.push_back(
        StLineNode{nodeIndex, document.NodeNameAt(nodeIndex), Coords(entry, an::kCoords, false)});
  }
}

StTag* CMeshParser::FindAssignNodeTag(StTag& tag) {
  // The reader bounds the nesting depth, so this recursion is bounded too.
  for (auto& child : tag.children) {
    if (child->eType == kTagAssignNode) {
      return child.get();
    }
    if (StTag* found = FindAssignNodeTag(*child)) {
      return found;
    }
  }
  return nullptr;
}

void CMeshEncoder::EncodeLineDef(StEncodedTag& tag) {
  lineDefPayloads_.Write(*tag.source->simMesh, tag,
                         [this](StEncodedTag& each) { WriteLineDef(each); });
}

namespace {

void AppendLineEntry(StEncodedTag& tag, std::uint32_t slot, std::int32_t first, std::int32_t last) {
  AppendU32(tag.payload, slot);
  AppendI32(tag.payload, first);
  AppendI32(tag.payload, last);
}

}  // namespace

void CMeshEncoder::WriteLineDef(StEncodedTag& tag) {
  namespace ld = layout::line_def;
  const StSimMesh& line = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(ld::kLineCount, line.lineCount);
  part.End(ld::kFixedPart);
  if (document->KeepsWrittenForm()) {
    for (std::uint32_t i = 0; i < line.lineCount; ++i) {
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
  const StSimMesh& line = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(an::kNodeCount, static_cast<std::uint32_t>(line.lineNodes.size()));
  part.End(an::kFixedPart);
  for (const StLineNode& node : line.lineNodes) {
    AppendF32Bits(tag.payload, node.coords.x);
    AppendF32Bits(tag.payload, node.coords.y);
    AppendF32Bits(tag.payload, node.coords.z);
    AppendI32(tag.payload, document->WrittenNodeIndex(node.name, node.index));
  }
  PadPayload(tag);
}
