#include "document/cloth_document.h"

#include "format/tag_types.h"

StSimMesh& CGameCloth::CreateMeshRecord() {
  meshRecords.push_back(std::make_unique<StSimMesh>());
  meshRecords.back()->recordIndex = static_cast<std::uint32_t>(meshRecords.size() - 1);
  return *meshRecords.back();
}

void CGameCloth::AddCapsule(const StTag& tag, StCapsule capsule) {
  collisionRecords.push_back(std::move(capsule));
  capsuleOfTag_[&tag] = collisionRecords.size() - 1;  // a tag decoded again takes its new record
}

const StCapsule* CGameCloth::CapsuleOf(const StTag& tag) const {
  const auto found = capsuleOfTag_.find(&tag);
  return found != capsuleOfTag_.end() ? &collisionRecords[found->second] : nullptr;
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
    if (error.listName == nullptr && error.list == &stringTable) {
      error.listName = "string table";
    } else if (error.listName == nullptr && error.list == &nodeTable) {
      error.listName = "node table";
    }
  } catch (...) {
  }
  throw;
}

void CGameCloth::DecodeStructureTag(StTag& tag) {
  switch (tag.eType) {
    case kTagStrTbl:
      DecodeStringTable();
      return;
    case kTagString:
      tag.SetLabel(cursor.TextViewInTag(kStringTextOffset));
      ChargeText(tag.Label().size());
      return;
    case kTagCopyNode:
      version2TagDecoded = true;
      tag.copyIndex = static_cast<std::int16_t>(cursor.U32InTag(16) & 0xFFFFu);
      return;
    case kTagCollection:
      version2TagDecoded = true;
      return;
    default:
      return;  // the root has no payload to decode
  }
}

void CGameCloth::ChargeText(std::size_t textLength) {
  // Every text a table walk or a String tag takes is written again in a String tag. Texts may
  // overlap in a hostile file, so their sum can grow with the square of its size; past the
  // output limit they can only end in a failed file: fail it now.
  textBudget_.Charge(UnpaddedStringTagSize(textLength), "the tables' texts");
}

void CGameCloth::DecodeStringTable() {
  if (!stringTable.empty()) {
    return;
  }
  const std::uint32_t count = cursor.U32InTag(12);
  console.Out(Format("\t{QVR Log} Total Strings: %d\n", static_cast<int>(count)));
  WalkStringChildren(count, [this](std::string&& text) { stringTable.push_back(std::move(text)); });
  stringLookup_.Build(stringTable,
                      [](const std::string& text) -> const std::string& { return text; });
}
