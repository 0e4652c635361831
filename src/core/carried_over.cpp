/*
 * Finds the tags of a decoded document that the writer does not encode in full, and words them
 * together with the reads past a tag's end. NotesOf copies what it needs out of the document, and
 * the text functions work on that copy alone, so the wording can wait until after the tree has
 * changed. An empty string from a text function means nothing to tell, which NotesSuffix relies
 * on.
 */
#include "core/carried_over.h"

#include <map>

#include "core/reason.h"
#include "document/cloth_document.h"
#include "format/tag_types.h"

namespace {

// Types named in a note before the rest are only counted: a hostile file may hold thousands.
constexpr std::size_t kTypesNamed = 5;
// The same for the tags that read past their end.
constexpr std::size_t kReadsNamed = 3;

}  // namespace

std::vector<StNotCarriedOver> TagsNotCarriedOver(const CGameCloth& document) {
  std::vector<StNotCarriedOver> found;
  std::map<std::uint32_t, std::size_t> byType;  // a file may hold any number of distinct types
  auto count = [&](std::uint32_t eType, const StSimMesh* mesh, std::uint64_t position) {
    if (WritingOf(eType, mesh) == TagWriting::kEncoded) {
      return;
    }
    // The map holds each type's index in found, which keeps the order of first occurrence. Types
    // 7, 9, 7 give two groups: 7 with count 2, then 9 with count 1.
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
    // Starts at 1 because the first tag is counted above. The size is read at the old position
    // before the type at the new one: a run of three from 100 with sizes 20 and 24 has its later
    // tags at 120 and 144.
    for (std::uint32_t i = 1; i < tag.TagsInRun(); ++i) {
      position += document.cursor.ImageU32At(position + kTotalSizeWord);
      count(document.cursor.ImageU32At(position + kTypeWord), tag.simMesh, position);
    }
  };
  WalkPreOrder(*document.rootTag, 0, visit);
  return found;
}

std::string NotCarriedOverText(const std::vector<StNotCarriedOver>& groups) {
  if (groups.empty()) {
    return std::string();
  }
  std::uint64_t tags = 0;
  std::string types;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Added for every group, named or not, so the total also covers the types behind "more types":
    // 7 groups name 5 and end in "and 2 more types".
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
  return StConversionNotes{TagsNotCarriedOver(document), document.readsPastEnd};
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
