/*
 * Copies mesh records out of a parsed source into plain vectors for drawing. MeshOutlines gives a
 * short summary per record, and a position in its result is the record number that MeshGeometry
 * takes to build the full data. Floats are held as bit patterns in the source and are copied bit
 * for bit, not converted by value.
 */
#include "web/mesh_view.h"

#include <cstring>

#include "document/file_entries.h"
#include "format/tag_layouts.h"

namespace {

// Sizes the output to four floats per entry and fills it from the front, so entry 2's second
// float, read from byte 4 of that entry, lands at index 9. No entries leave it empty.
void AppendFloats(std::vector<float>& out, const CFileEntries& entries) {
  out.resize(static_cast<std::size_t>(entries.size()) * 4);
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* entry = entries.Entry(i);
    for (std::size_t k = 0; k < 4; ++k) {
      const F32Bits bits = EntryU32(entry, 4 * k);
      std::memcpy(&out[static_cast<std::size_t>(i) * 4 + k], &bits, sizeof bits);
    }
  }
}

// Constraint kinds may store vertex numbers in 16 or 32 bits; both come out as 32.
std::uint32_t VertexOf(const std::uint8_t* entry, const StFieldInfo& field) {
  return field.scalar == EScalar::kU16 ? EntryU16(entry, field.offset)
                                       : EntryU32(entry, field.offset);
}

}  // namespace

std::vector<StMeshOutline> MeshOutlines(const qvrjson::CJsonSource& source) {
  std::vector<StMeshOutline> outlines;
  outlines.reserve(source.MeshCount());
  for (std::size_t record = 0; record < source.MeshCount(); ++record) {
    const StSimMesh& mesh = source.Mesh(record);
    outlines.push_back(
        StMeshOutline{mesh.isLine, std::string(mesh.isLine ? mesh.objectName : mesh.meshName),
                      mesh.vertexCount, mesh.skinVectorsA.size(), mesh.Lines().lineNodes.size()});
  }
  return outlines;
}

StMeshGeometry MeshGeometry(const qvrjson::CJsonSource& source, std::size_t record) {
  const StSimMesh& mesh = source.Mesh(record);
  StMeshGeometry geometry;
  AppendFloats(geometry.vectorsA, mesh.skinVectorsA);
  AppendFloats(geometry.vectorsB, mesh.skinVectorsB);
  // The vertices of an entry are its first fields, as the layout declares each kind's entries.
  for (const StConstraintLayout& layout : kConstraintLayouts) {
    const std::int32_t index = mesh.FindConstraintIndex(layout.kind);
    // A negative index means the mesh lacks this kind, which then gets no element in the links. A
    // kind that is present but has no entries still gets one, with no vertices.
    if (index < 0) {
      continue;
    }
    const CFileEntries& entries = mesh.constraints[static_cast<std::size_t>(index)].entries;
    StMeshLinks links;
    links.kind = layout.name;
    // The vertices go into one flat list, so this number is needed to split it again: five
    // two-vertex entries give ten numbers, and entry 3 begins at index 6.
    links.verticesPerEntry = layout.kind == ConstraintKind::kFixation ? 1 : 2;
    links.vertices.reserve(static_cast<std::size_t>(entries.size()) * links.verticesPerEntry);
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
      for (std::uint32_t k = 0; k < links.verticesPerEntry; ++k) {
        links.vertices.push_back(VertexOf(entries.Entry(i), layout.entry->fields[k]));
      }
    }
    geometry.links.push_back(std::move(links));
  }
  for (const StLineNode& node : mesh.Lines().lineNodes) {
    for (const F32Bits bits : {node.coords.x, node.coords.y, node.coords.z}) {
      float value;
      std::memcpy(&value, &bits, sizeof value);
      geometry.lineNodes.push_back(value);
    }
    // The node's name in the node table, or none (-1, or a position outside it).
    const bool inside = node.index >= 0 &&
                        static_cast<std::size_t>(node.index) < source.Document().nodeTable.size();
    // A node without a name still adds an empty string, which keeps names and coordinates in step:
    // name 2 belongs to floats 6 to 8.
    geometry.lineNodeNames.emplace_back(inside ? source.Document().NodeNameAt(node.index)
                                               : std::string_view());
  }
  return geometry;
}
