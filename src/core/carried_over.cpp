#include "core/carried_over.h"

#include <map>

#include "core/inspect.h"
#include "document/cloth_document.h"
#include "format/tag_types.h"

std::vector<StNotCarriedOver> TagsNotCarriedOver(const CGameCloth& document) {
  std::vector<StNotCarriedOver> found;
  std::map<std::uint32_t, std::size_t> byType;  // a file may hold any number of distinct types
  auto count = [&](std::uint32_t eType, const StSimMesh* mesh, std::uint64_t position) {
    if (WritingOf(eType, mesh) == TagWriting::kEncoded) {
      return;
    }
    const auto [entry, added] = byType.try_emplace(eType, found.size());
    if (added) {
      found.push_back(StNotCarriedOver{eType, 0, position});
    }
    ++found[entry->second].count;
  };
  auto visit = [&](const StTag& tag, int) {
    count(tag.eType, tag.simMesh, tag.FilePosition());
    // The later tags of a run follow the first in the image, each where the one before ends.
    std::uint64_t position = tag.FilePosition();
    for (std::uint32_t i = 1; i < tag.TagsInRun(); ++i) {
      position += document.cursor.U32At(position + kTotalSizeWord);
      count(document.cursor.U32At(position + kTypeWord), tag.simMesh, position);
    }
  };
  WalkInspected(*document.rootTag, 0, visit);
  return found;
}
