#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/json_source.h"

// A mesh or line of a file as the page's 3D view draws it, named as the JSON form names its data:
// the skin's `vectorsA` as points, the links of each kind of `constraints` between them, a line's
// positioned `lineNodes` in order. Records are taken by their place in the JSON form's `meshes`.
// The view shows the data as it stands; it does not guess what the game makes of it.

struct StMeshOutline {
  bool line = false;  // a SimLine
  std::string name;   // meshName of a SimMesh, objectName of a SimLine, as the file holds it
  std::uint32_t vertexCount = 0;
  std::uint64_t vectors = 0;    // skin.vectorsA
  std::uint64_t lineNodes = 0;  // lineNodes
};

// The entries of one constraint kind, each the vertices it names: two for a link, one for a
// fixation.
struct StMeshLinks {
  std::string kind;  // as `constraints` names it: "Standard", "Bend", ...
  std::uint32_t verticesPerEntry = 2;
  std::vector<std::uint32_t> vertices;
};

struct StMeshGeometry {
  std::vector<float> vectorsA;  // x, y, z, w of each vertex, the floats as their bits
  std::vector<float> vectorsB;
  std::vector<StMeshLinks> links;
  std::vector<float> lineNodes;  // x, y, z of each
  std::vector<std::string> lineNodeNames;
};

std::vector<StMeshOutline> MeshOutlines(const qvrjson::CJsonSource& source);
// The record at a place below MeshOutlines().size().
StMeshGeometry MeshGeometry(const qvrjson::CJsonSource& source, std::size_t record);
