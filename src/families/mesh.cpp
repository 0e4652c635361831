#include "families/mesh.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/tag_types.h"
#include "writer/encoded_tag.h"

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
  document.WalkStringChildren(document.tagStart + 32, count, [&](std::string&& name) {
    document.nodeTable.push_back(StNode{index++, std::move(name), StVec4{}});
  });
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

void CMeshParser::DecodeLineAssignment(StTag& /*lineDef*/) {}

void CMeshParser::ParseLineDef(StSimMesh& /*record*/) {}

void CMeshParser::ParseAssignNode(StSimMesh& /*record*/) {}

StTag* CMeshParser::FindAssignNodeTag(StTag& tag) {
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

void CMeshEncoder::EncodeLineDef(StEncodedTag& /*tag*/) {}

void CMeshEncoder::EncodeAssignNode(StEncodedTag& /*tag*/) {}

std::int32_t FindNodeIndexExact(const StNode& node, const std::vector<StNode>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == node.name && Vec4FloatEqual(list[i].coords, node.coords)) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}
