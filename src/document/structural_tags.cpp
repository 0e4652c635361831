// The tags of the document's own structure, which the document decodes itself: the string table
// and String tags, and the two types that only version-2 files have.

#include "document/cloth_document.h"
#include "format/tag_layouts.h"

namespace {

// A Copy_Node keeps the low 16 bits of its word, signed: the type of the entry it stands for.
std::int16_t CopyIndexOf(std::uint32_t word) {
  return static_cast<std::int16_t>(word & 0xFFFFu);
}

}  // namespace

void CGameCloth::DecodeStringTable(StTag& tag) {
  if (KeepsWrittenForm()) {
    // Every string table of a written file holds the whole table: the first one read is it.
    if (tablesRead.strings) {
      return;
    }
    tablesRead.strings = true;
    ReadStringChildren(tag,
                       [this](std::string_view text) { stringTable.emplace_back(text); });
    IndexStringTable();
    return;
  }
  if (!stringTable.empty()) {
    return;
  }
  const std::uint32_t count = cursor.ReadField(layout::str_tbl::v1::kStringCount);
  console.Out(Format("\t{QVR Log} Total Strings: %d\n", static_cast<int>(count)));
  WalkStringChildren(count, [this](std::string&& text) { stringTable.push_back(std::move(text)); });
  IndexStringTable();
}

void CGameCloth::DecodeString(StTag& tag) {
  tag.SetLabel(cursor.ReadText(layout::string::kText));
  // A version-2 text lies inside its own tag, so the texts are no more than the file; version 1
  // may take one text many times.
  if (!KeepsWrittenForm()) {
    ChargeText(tag.Label().size());
  }
}

void CGameCloth::DecodeCopyNode(StTag& tag) {
  if (KeepsWrittenForm()) {
    tag.SetCopyIndex(CopyIndexOf(
        static_cast<std::uint32_t>(cursor.ReadField(layout::copy_node::v2::kCopyIndex))));
    return;
  }
  version2TagDecoded = true;
  tag.SetCopyIndex(CopyIndexOf(cursor.ReadField(layout::copy_node::v1::kCopyWord)));
}

void CGameCloth::DecodeCollection(StTag& tag) {
  if (!KeepsWrittenForm()) {
    version2TagDecoded = true;
    return;
  }
  if (tag.simMesh != nullptr) {
    tag.simMesh->skinVectorCount = cursor.ReadField(layout::collection::v2::kSkinVectorCount);
  }
}
