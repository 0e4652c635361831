#include "core/carried_over.h"

#include <map>

#include "core/inspect.h"
#include "format/tag_types.h"

bool WrittenBare(const StTag& tag) {
  return WritingOf(tag) != TagWriting::kEncoded;
}

std::vector<StNotCarriedOver> TagsNotCarriedOver(const StTag& root) {
  std::vector<StNotCarriedOver> found;
  std::map<std::uint32_t, std::size_t> byType;  // a file may hold any number of distinct types
  auto visit = [&](const StTag& tag, int) {
    if (!WrittenBare(tag)) {
      return;
    }
    const auto [entry, added] = byType.try_emplace(tag.eType, found.size());
    if (added) {
      found.push_back(StNotCarriedOver{tag.eType, 0, tag.filePosition});
    }
    ++found[entry->second].count;
  };
  WalkInspected(root, 0, visit);
  return found;
}
