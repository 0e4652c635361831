#pragma once

#include <cstdint>
#include <vector>

#include "document/tag.h"

class CGameCloth;

// Tags of one type whose content a version-2 output does not carry: the writer gives each of them
// its bare 12-byte header (a container keeps its child count, so that its children still follow).
struct StNotCarriedOver {
  std::uint32_t eType = 0;
  std::uint64_t count = 0;
  std::uint64_t firstOffset = 0;  // of the first such tag in the file
};

// The tags of a decoded document written bare, by type, in the order the types first occur (the
// tags of a run of bare leaves each on its own). Only a decoded tree knows which tags lie in a
// mesh.
std::vector<StNotCarriedOver> TagsNotCarriedOver(const CGameCloth& document);
