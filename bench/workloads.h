#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// `tags` tags of 12 bytes below the root, of types the converter does not know: each is
// reported on standard error.
qvrtest::Bytes UnknownTags(std::uint32_t tags);

// The workload of a name ("skin-heavy", "tag-heavy", "minimal-tags", "unknown-tags") at a
// scale; false for an unknown name.
bool BuildWorkload(std::string_view name, std::uint32_t scale, qvrtest::Bytes& file);

// Makes a workload's file in a child process (this program run with --generate), so that this
// process stays small; GenerateMain is that child's work.
void Generate(const std::string& workload, std::uint32_t scale, const std::string& path);
int GenerateMain(int argc, char** argv);

// One file of a batch folder: the workload that makes it and its scale.
struct StBatchEntry {
  std::string name;  // "f000.qvr", ...
  std::string workload;
  std::uint32_t scale = 0;
};

// The files of a batch folder: sizes spread evenly on a logarithmic scale from `smallestBytes`
// to `largestBytes`, in a fixed shuffled order, the kinds of file mixed (the small ones minimal
// or unknown tags, the larger ones small meshes, a skin-heavy mesh or minimal tags).
std::vector<StBatchEntry> BatchFolder(std::uint32_t count, std::uint64_t smallestBytes,
                                      std::uint64_t largestBytes);

}  // namespace qvrbench
