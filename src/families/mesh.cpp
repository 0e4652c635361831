#include "families/mesh.h"

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/float_key_index.h"
#include "format/checked.h"
#include "format/tag_types.h"

void CMeshParser::Parse(StTag& tag) {
  switch (tag.eType) {
    case kTagSimMesh:
      ParseSimMesh(tag);
      return;
    case kTagSimLine:
      ParseSimLine(tag);
      return;
    case kTagNodeTbl:
      if (document.nodeTable.empty()) {
        ParseNodeTable();
      }
      return;
    case kTagLineDef: {
      const std::uint64_t lineDefStart = cursor.TagStart();
      DecodeLineAssignment(tag);
      // The nested decode moved the cursor to the assignment tag.
      cursor.EnterTag(lineDefStart);
      ParseLineDef(*tag.simMesh);
      return;
    }
    case kTagAssignNode:
      ParseAssignNode(tag);
      return;
    default:
      return;
  }
}

bool CMeshEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagSimMesh:
      EncodeSimMesh(tag);
      return true;
    case kTagSimLine:
      EncodeSimLine(tag);
      return true;
    case kTagNodeTbl:
      EncodeNodeTable(tag);
      return true;
    case kTagLineDef:
      EncodeLineDef(tag);
      return true;
    case kTagAssignNode:
      EncodeAssignNode(tag);
      return true;
    default:
      return false;
  }
}

// ---- SimMesh, SimLine and the node table -------------------------------------------------------

void CMeshParser::ParseSimMesh(StTag& tag) {
  StSimMesh& mesh = document.CreateMeshRecord();
  cursor.Skip(4);  // child count
  mesh.nameIndex = cursor.ReadI32();
  mesh.vertexCount = cursor.ReadU32();
  mesh.auxValue = cursor.ReadU32();
  mesh.flag0 = cursor.ReadU32() != 0;
  mesh.flag1 = cursor.ReadU32() != 0;
  tag.simMesh = &mesh;
}

void CMeshParser::ParseSimLine(StTag& tag) {
  StSimMesh& line = document.CreateMeshRecord();
  line.isLine = true;
  cursor.Skip(4);  // child count
  line.nameIndex = cursor.ReadI32();
  line.vertexCount = cursor.ReadU32();
  line.auxValue = cursor.ReadU32();
  tag.simMesh = &line;
}

void CMeshParser::ParseNodeTable() {
  cursor.Skip(4);  // child count
  const std::uint32_t count = cursor.ReadU32();
  document.nodeTable.clear();
  document.console.Out(Format("\t{QVR Log} Total Nodes: %d\n", static_cast<int>(count)));
  std::int32_t index = 0;
  document.WalkStringChildren(count, [&](std::string&& name) {
    document.nodeTable.push_back(StNode{index++, std::move(name), StVec4{}});
  });
  document.IndexNodeTable();
}

void CMeshEncoder::EncodeSimMesh(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  AppendI32(tag.payload, document->StringIndexOf(mesh.meshName));
  AppendU32(tag.payload, mesh.vertexCount);
  AppendU32(tag.payload, mesh.auxValue);
  AppendU32(tag.payload, mesh.flag0 ? 1 : 0);
  AppendU32(tag.payload, mesh.flag1 ? 1 : 0);
  SetHeaderSize(tag);
}

void CMeshEncoder::EncodeSimLine(StEncodedTag& tag) {
  const StSimMesh& line = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  AppendI32(tag.payload, document->StringIndexOf(line.objectName));
  AppendU32(tag.payload, line.vertexCount);
  AppendU32(tag.payload, line.auxValue);
  SetHeaderSize(tag);
}

void CMeshEncoder::EncodeNodeTable(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, static_cast<std::uint32_t>(document->nodeTable.size()));
  SetHeaderSize(tag);
}

// ---- Lines: definitions and node assignments ---------------------------------------------------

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
  const std::uint32_t count = cursor.ReadU32();
  cursor.RequireEntries(count, 12);
  record.lineCount = count;
  record.lines.resize(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t slot = cursor.ReadU32();
    const std::int32_t firstNode = cursor.ReadI32();
    const std::uint32_t lastNode = cursor.ReadU32();
    std::vector<StLineNode> nodes;
    const auto first = static_cast<std::uint32_t>(firstNode);
    if (first <= lastNode) {
      // Every node of the run must exist; checking the last one checks them all.
      const StLineNode& last = CheckedAt(record.lineNodes, lastNode);
      nodes.push_back(CheckedAt(record.lineNodes, first));
      if (first != lastNode) {
        nodes.push_back(last);
      }
    }
    CheckedAt(record.lines, slot) =
        StLine{firstNode, static_cast<std::int32_t>(lastNode), std::move(nodes)};
  }
}

void CMeshParser::ParseAssignNode(StTag& tag) {
  // Decoded once: either here or earlier on behalf of the line's definition. The entries go to
  // the record of the tag's parent; without one there is nowhere to put them.
  StSimMesh* parentRecord = tag.parent != nullptr ? tag.parent->simMesh : nullptr;
  if (!tag.simMesh->lineNodes.empty() || parentRecord == nullptr) {
    return;
  }
  StSimMesh& record = *parentRecord;
  const std::uint32_t count = cursor.ReadU32();
  if (count == 0) {
    return;
  }
  // The wide layout has a zero w word at +32 after a node index at +28 whose low half is set.
  // A look-ahead word beyond the end of the file counts as non-zero.
  const bool wide = cursor.HoldsInTag(28, 4) && cursor.HoldsInTag(32, 4) &&
                    (cursor.U32InTag(28) & 0xFFFFu) != 0 && cursor.U32InTag(32) == 0;
  cursor.RequireEntries(count, wide ? 20 : 16);
  record.lineNodes.reserve(record.lineNodes.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t nodeIndex = 0;
    StVec4 coords;
    if (wide) {
      nodeIndex = cursor.ReadI32();
      coords = cursor.ReadVec4();
    } else {
      coords.x = cursor.ReadF32Bits();
      coords.y = cursor.ReadF32Bits();
      coords.z = cursor.ReadF32Bits();
      nodeIndex = cursor.ReadI32();
    }
    const StNode& node = CheckedAt(document.nodeTable, nodeIndex);
    record.lineNodes.push_back(StLineNode{node.index, node.name, coords});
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

void CMeshEncoder::WriteLineDef(StEncodedTag& tag) {
  const StSimMesh& line = *tag.source->simMesh;
  AppendU32(tag.payload, line.lineCount);
  SetHeaderSize(tag);
  if (line.lineCount != 0) {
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
      const StLine& entry = CheckedAt(line.lines, i);
      if (entry.nodes.empty()) {
        throw std::out_of_range("line " + std::to_string(i) + " has no nodes");
      }
      const auto first = byName.find(document->NodeIndexOf(entry.nodes.front().name));
      const StLineNode& last = entry.nodes.back();
      AppendU32(tag.payload, i);
      AppendI32(tag.payload, first == byName.end() ? -1 : first->second);
      AppendI32(tag.payload, byPosition.Find(document->NodeIndexOf(last.name), last.coords));
    }
  }
  PadPayload(tag);
}

void CMeshEncoder::EncodeAssignNode(StEncodedTag& tag) {
  const StSimMesh& line = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(line.lineNodes.size()));
  SetHeaderSize(tag);
  for (const StLineNode& node : line.lineNodes) {
    AppendF32Bits(tag.payload, node.coords.x);
    AppendF32Bits(tag.payload, node.coords.y);
    AppendF32Bits(tag.payload, node.coords.z);
    AppendI32(tag.payload, document->NodeIndexOf(node.name));
  }
  PadPayload(tag);
}
