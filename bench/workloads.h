#pragma once

#include <cstdint>
#include <string_view>

#include "support/tag_builder.h"

// The benchmark's version-1 files, made by the tests' own tag builder. Each takes a scale: the
// number of vertices, meshes or tags it is built around.
namespace qvrbench {

// One mesh of `vertices` vertices with a four-slot skin (distinct vectors, node names that
// repeat), a skin calculation selecting every vector in shuffled order, a skin paste, simulation
// vertices, standard links, forces, RCN groups, link sources and a link target to itself; beside
// it a line of vertices / 20 nodes.
qvrtest::Bytes SkinHeavy(std::uint32_t vertices);

// `meshes` small meshes, each with seven small tags.
qvrtest::Bytes TagHeavy(std::uint32_t meshes);

// `tags` minimal tags of 12 bytes below the root.
qvrtest::Bytes MinimalTags(std::uint32_t tags);

// The workload of a name ("skin-heavy", "tag-heavy", "minimal-tags") at a scale; false for an
// unknown name.
bool BuildWorkload(std::string_view name, std::uint32_t scale, qvrtest::Bytes& file);

}  // namespace qvrbench
