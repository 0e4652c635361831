#include "document/cloth_document.h"

#include "format/tag_types.h"

StSimMesh& CGameCloth::CreateMeshRecord() {
  meshRecords.push_back(std::make_unique<StSimMesh>());
  meshRecords.back()->recordIndex = static_cast<std::uint32_t>(meshRecords.size() - 1);
  return *meshRecords.back();
}

void CGameCloth::AddCapsule(StTag& tag, StCapsule capsule) {
  collisionRecords.push_back(std::move(capsule));
  tag.SetCapsuleRecord(collisionRecords.size() - 1);  // a tag decoded again takes its new record
}

const StCapsule* CGameCloth::CapsuleOf(const StTag& tag) const {
  const std::optional<std::size_t> record = tag.CapsuleRecord();
  return record.has_value() && *record < collisionRecords.size() ? &collisionRecords[*record]
                                                                 : nullptr;
}

void CGameCloth::IndexNodeTable() {
  nodeLookup_.Build(nodeTable, [](const StNode& node) -> const std::string& { return node.name; });
  firstOfNodeEntry_.clear();
  firstOfNodeEntry_.reserve(nodeTable.size());
  for (const StNode& node : nodeTable) {
    firstOfNodeEntry_.push_back(nodeLookup_.Find(node.name));
  }
}

void CGameCloth::RethrowAt(std::optional<std::uint32_t> tagType, std::uint64_t tagOffset) const {
  try {
    throw;
  } catch (CFormatError& error) {
    error.place.Set(tagType, tagOffset);
  } catch (CIndexError& error) {
    error.place.Set(tagType, tagOffset);
    if (!error.name.has_value() && error.list == &stringTable) {
      error.name = kStringTableName;
    } else if (!error.name.has_value() && error.list == &nodeTable) {
      error.name = kNodeTableName;
    }
  } catch (...) {
  }
  throw;
}

void CGameCloth::ChargeText(std::size_t textLength) {
  // Every text a table walk or a String tag takes is written again in a String tag. Texts may
  // overlap in a hostile file, so their sum can grow with the square of its size; past the
  // output limit they can only end in a failed file: fail it now.
  textBudget_.Charge(UnpaddedStringTagSize(textLength),
                     "the texts of the string and node tables and String tags");
}

void CGameCloth::IndexStringTable() {
  stringLookup_.Build(stringTable,
                      [](const std::string& text) -> const std::string& { return text; });
}

void CGameCloth::SetStringTable(std::vector<std::string> texts) {
  stringTable = std::move(texts);
  IndexStringTable();
}

void CGameCloth::SetNodeTable(const std::vector<std::string>& names) {
  nodeTable.clear();
  for (const std::string& name : names) {
    nodeTable.push_back(StNode{static_cast<std::int32_t>(nodeTable.size()), name, StVec4{}});
  }
  IndexNodeTable();
}

std::string_view CGameCloth::StringAt(std::int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < stringTable.size()
             ? std::string_view(stringTable[static_cast<std::size_t>(index)])
             : std::string_view();
}

std::string_view CGameCloth::NodeNameAt(std::int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < nodeTable.size()
             ? std::string_view(nodeTable[static_cast<std::size_t>(index)].name)
             : std::string_view();
}

CGameCloth::StHeaderWords CGameCloth::HeaderOf(const StTag& tag) const {
  const std::uint64_t start = tag.FilePosition();
  if (fileImage.empty() || !cursor.HoldsInImage(start, kTagHeaderSize)) {
    return StHeaderWords{};
  }
  const std::uint8_t* header = fileImage.data() + start;
  return StHeaderWords{EntryU32(header, kSizeWord), EntryU32(header, kTotalSizeWord)};
}

void CGameCloth::EnterTagBytesOf(const StTag& tag) {
  // The root and the containers with children have their own part up to the first child.
  const bool counted = tag.eType == kTagRoot || IsContainerType(tag.eType);
  const StHeaderWords header = HeaderOf(tag);
  const std::uint64_t own = counted && !tag.Children().empty() ? header.sSize : header.sTotalSize;
  if (!cursor.HoldsInImage(tag.FilePosition(), own)) {
    throw CFormatError("the tag's " + std::to_string(own) + " bytes reach past the end of the file",
                       CFormatError::Kind::kFileEnds);
  }
  cursor.EnterTagBytes(tag.FilePosition(), own);
}
