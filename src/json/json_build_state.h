#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/cloth_document.h"

// What a build has gathered when the document's last value is read, for the checks that only
// the whole document shows (json_build_checks.cpp): a count that must match a list, a name that
// must be in a table, the sections a mesh's tags write.

namespace qvrjson {

struct StBuildState {
  std::shared_ptr<CGameCloth> document;
  std::vector<std::string> strings;
  std::unordered_map<std::string, std::int32_t> stringIndex;
  std::vector<std::string> nodes;
  // Views of `nodes`, made once it is whole: the first position of each name.
  std::unordered_map<std::string_view, std::int32_t> nodeIndex;
  // By mesh: the members of the mesh mapping given (a bit each, by the member's place in the
  // mapping), and the constraint kinds.
  std::vector<std::uint64_t> meshSections;
  std::vector<std::uint64_t> meshConstraintKinds;
  // The SimMesh and SimLine tags, each with its place in the tree's pre-order (the root 0), the
  // mesh it names and the pointer of its "mesh".
  struct StMeshTag {
    std::uint64_t tagNumber;
    std::uint64_t mesh;
    std::string pointer;
  };
  std::vector<StMeshTag> meshTags;
  // The pointer of the first capsule's null name or node.
  std::optional<std::string> unnamedCapsule;
};

// Checks what only the whole document shows and completes the document: each mesh made by one
// tag, the tables written by their tags, each mesh's sections those its tags write, the records'
// names. Fails with CJsonError.
std::shared_ptr<CGameCloth> FinishBuild(StBuildState& state);

}  // namespace qvrjson
