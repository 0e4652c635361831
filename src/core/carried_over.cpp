#include "core/carried_over.h"

#include <map>

#include "core/inspect.h"
#include "core/reason.h"
#include "format/tag_types.h"

namespace {

// Types named in a note before the rest are only counted: a hostile file may hold thousands.
constexpr std::size_t kTypesNamed = 5;
// The same for the tags that read past their end.
constexpr std::size_t kReadsNamed = 3;

}  // namespace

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

std::string NotCarriedOverText(const std::vector<StNotCarriedOver>& groups) {
  if (groups.empty()) {
    return std::string();
  }
  std::uint64_t tags = 0;
  std::string types;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    tags += groups[i].count;
    if (i < kTypesNamed) {
      types += (i == 0 ? "" : ", ") + TagTypeText(groups[i].eType);
    }
  }
  if (groups.size() > kTypesNamed) {
    types += " and " + std::to_string(groups.size() - kTypesNamed) + " more types";
  }
  return std::to_string(tags) + (tags == 1 ? " tag" : " tags") + " not carried over: " + types;
}

StConversionNotes NotesOf(const CGameCloth& document) {
  return StConversionNotes{TagsNotCarriedOver(*document.rootTag), document.readsPastEnd};
}

std::string ReadsPastEndText(const std::vector<StReadPastEnd>& reads) {
  std::string text;
  for (std::size_t i = 0; i < reads.size() && i < kReadsNamed; ++i) {
    text += (i == 0 ? "" : ", ") + TagTypeText(reads[i].eType) + " at offset " +
            std::to_string(reads[i].offset) + " reads " + std::to_string(reads[i].bytes) +
            (reads[i].bytes == 1 ? " byte" : " bytes") + " past its end";
  }
  if (reads.size() > kReadsNamed) {
    const std::size_t more = reads.size() - kReadsNamed;
    text += " and " + std::to_string(more) + (more == 1 ? " more tag" : " more tags");
  }
  return text;
}

std::string NotesSuffix(const StConversionNotes& notes) {
  const std::string bare = NotCarriedOverText(notes.notCarriedOver);
  const std::string past = ReadsPastEndText(notes.readsPastEnd);
  if (bare.empty() && past.empty()) {
    return std::string();
  }
  return " (" + bare + (bare.empty() || past.empty() ? "" : "; ") + past + ")";
}
