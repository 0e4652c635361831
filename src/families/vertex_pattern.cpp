#include "families/vertex_pattern.h"

#include <algorithm>
#include <stdexcept>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"

namespace {

// The version-1 link target keeps the source mesh's name in a fixed text field.
constexpr std::size_t kLinkNameField = 128;

}  // namespace

void CVertexParser::Parse(StTag& tag) {
  StSimMesh& mesh = *tag.simMesh;
  switch (tag.eType) {
    case kTagAssignSubObj:
      ParseAssignSubObj(mesh);
      return;
    case kTagAssignSubObjVtx:
      ParseAssignSubObjVtx(mesh);
      return;
    case kTagAssignSimVtx:
      ParseAssignSimVtx(mesh);
      return;
    case kTagSimLinkSrc:
      ParseSimLinkSource(mesh);
      return;
    case kTagOldVtxSave:
      ParseOldVtxSave(mesh);
      return;
    case kTagSimLinkTar:
      ParseSimLinkTarget(mesh);
      return;
    default:
      return;
  }
}

bool CVertexEncoder::Encode(StEncodedTag& tag, std::uint32_t sourceVersion) {
  switch (tag.source->eType) {
    case kTagAssignSubObj:
      EncodeAssignSubObj(tag);
      return true;
    case kTagAssignSubObjVtx:
      EncodeAssignSubObjVtx(tag);
      return true;
    case kTagAssignSimVtx:
      EncodeAssignSimVtx(tag);
      return true;
    case kTagSimLinkSrc:
      EncodeSimLinkSource(tag);
      return true;
    case kTagOldVtxSave:
      EncodeOldVtxSave(tag);
      return true;
    case kTagSimLinkTar:
      if (sourceVersion == 2) {
        EncodeSimLinkTarget(tag);
      } else {
        EncodeSimLinkTargetV1(tag);
      }
      return true;
    default:
      return false;
  }
}

// ---- Sub-object and simulation vertex assignments ---------------------------------------------

void CVertexParser::ParseAssignSubObj(StSimMesh& mesh) {
  cursor.Skip(4);  // child count
  mesh.objectNameIndex = cursor.ReadI32();
  mesh.meshNameIndex = cursor.ReadI32();
}

void CVertexParser::ParseAssignSubObjVtx(StSimMesh& mesh) {
  cursor.Skip(4);
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(32);
  cursor.RequireEntries(count, 4);
  mesh.subObjVertices.reserve(mesh.subObjVertices.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    mesh.subObjVertices.push_back(cursor.ReadI32());
  }
}

void CVertexParser::ParseAssignSimVtx(StSimMesh& mesh) {
  const std::uint32_t count = cursor.U32InTag(20);
  cursor.SeekInTag(32);
  cursor.RequireEntries(count, 8);
  mesh.simVertices.clear();
  mesh.simVertices.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    cursor.Skip(4);
    mesh.simVertices.push_back(cursor.ReadI32());
  }
}

void CVertexParser::ParseSimLinkSource(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(32);
  cursor.RequireEntries(count, 8);
  mesh.linkSources.reserve(mesh.linkSources.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StLinkSource source;
    source.word0 = cursor.ReadU16();
    source.word1 = cursor.ReadU16();
    source.value = cursor.ReadI32();
    mesh.linkSources.push_back(source);
  }
}

void CVertexParser::ParseOldVtxSave(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.RequireEntries(count, 4);
  mesh.oldVertices.clear();
  mesh.oldVertices.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    mesh.oldVertices.push_back(cursor.ReadI32());
  }
}

// ---- Links between meshes ----------------------------------------------------------------------

void CVertexParser::ParseSimLinkTarget(StSimMesh& mesh) {
  const bool version2 = document.version2TagDecoded;

  StSimLinkTarget target;
  StSimMesh* source = nullptr;
  if (version2) {
    const std::int32_t nameIndex = cursor.ReadI32();
    target.sourceMeshName = CheckedAt(document.stringTable, nameIndex);
    RefreshMeshIndex();
    source = FindMeshByKey(document.StringIndexOf(target.sourceMeshName));
  } else {
    target.sourceMeshName = cursor.TextViewInTag(kTagHeaderSize);
    source = FindMeshByName(target.sourceMeshName);
  }
  if (source == nullptr) {
    throw CFormatError("no mesh named \"" + std::string(target.sourceMeshName) +
                       "\" for a link target");
  }

  if (version2 && mesh.skinVectorsA.empty()) {
    unbackedVectors_ += mesh.vertexCount;
    if (unbackedVectors_ > document.limits.VectorBudget(cursor.Size())) {
      throw CFormatError("a link target sizes its mesh's skin to " +
                         std::to_string(mesh.vertexCount) + " vectors that the file cannot back");
    }
    mesh.skinVectorsA.resize(mesh.vertexCount);
  }

  cursor.SeekInTag(version2 ? 16 : 140);
  const std::uint32_t sourceCount = cursor.ReadU32();
  const std::uint32_t targetCount = cursor.ReadU32();
  target.weightsPerVertex = cursor.ReadU32();
  const auto weightCount = static_cast<std::int32_t>(target.weightsPerVertex);
  cursor.SeekInTag(version2 ? 32 : 160);

  cursor.RequireEntries(sourceCount, 4);
  target.sourceIndices.reserve(sourceCount);
  for (std::uint32_t i = 0; i < sourceCount; ++i) {
    const std::int32_t index = cursor.ReadI32();
    RequireIndex(index, source->linkSources.size());
    target.sourceIndices.push_back(index);
  }

  cursor.RequireEntries(targetCount, 4);
  target.targetIndices.reserve(targetCount);
  for (std::uint32_t i = 0; i < targetCount; ++i) {
    const std::int32_t index = cursor.ReadI32();
    RequireIndex(index, mesh.skinVectorsA.size());
    target.targetIndices.push_back(index);
  }

  const std::uint32_t entriesPerItem = weightCount > 0 ? target.weightsPerVertex : 0;
  cursor.RequireEntries(static_cast<std::uint64_t>(targetCount) * entriesPerItem, 8);
  target.vertexWeights.reserve(targetCount);
  for (std::uint32_t i = 0; i < targetCount; ++i) {
    StSkinVertex item;
    item.influenceIndices.reserve(entriesPerItem);
    item.weights.reserve(entriesPerItem);
    for (std::uint32_t k = 0; k < entriesPerItem; ++k) {
      cursor.Skip(2);
      item.influenceIndices.push_back(cursor.ReadU16());
      item.weights.push_back(cursor.ReadF32Bits());
    }
    target.vertexWeights.push_back(std::move(item));
  }
  mesh.linkTarget = std::move(target);
}

StSimMesh* CVertexParser::FindMeshByName(std::string_view name) {
  RefreshMeshIndex();
  return FindMeshByKey(document.StringIndexOf(name));
}

void CVertexParser::RefreshMeshIndex() {
  const std::vector<std::string>& strings = document.stringTable;
  if (strings.size() != indexedStringCount_) {
    // The table grows at most once, from empty to full, so this runs at most twice per file.
    indexedStringCount_ = strings.size();
    meshByKey_.clear();
    indexedRootChildren_ = 0;
    blockedByBadName_ = false;
  }

  // Root children are decoded in order, so the ones with a record form a prefix that only grows:
  // index it as far as it reaches. A mesh or line without a record is not decoded yet, and
  // neither is anything after it.
  if (document.rootTag == nullptr) {
    return;
  }
  const auto& children = document.rootTag->children;
  while (!blockedByBadName_ && indexedRootChildren_ < children.size()) {
    const StTag& child = *children[indexedRootChildren_];
    if (child.simMesh == nullptr) {
      if (child.eType == kTagSimMesh || child.eType == kTagSimLine) {
        break;
      }
      ++indexedRootChildren_;
      continue;
    }
    const std::int32_t nameIndex = child.simMesh->nameIndex;
    if (nameIndex < 0 || static_cast<std::size_t>(nameIndex) >= strings.size()) {
      // A search that gets this far without a match fails here, as a scan in order would.
      blockedByBadName_ = true;
      break;
    }
    meshByKey_.try_emplace(document.StringIndexOf(strings[static_cast<std::size_t>(nameIndex)]),
                           child.simMesh);
    ++indexedRootChildren_;
  }
}

StSimMesh* CVertexParser::FindMeshByKey(std::int32_t key) {
  if (key >= 0) {
    const auto found = meshByKey_.find(key);
    if (found != meshByKey_.end()) {
      return found->second;
    }
  }
  if (blockedByBadName_) {
    const StTag& child = *document.rootTag->children[indexedRootChildren_];
    RequireIndex(child.simMesh->nameIndex, document.stringTable.size(), &document.stringTable);
  }
  return nullptr;
}

// ---- Stacks and patterns -----------------------------------------------------------------------

void CPatternParser::Parse(StTag& tag) {
  switch (tag.eType) {
    case kTagStacks:
      ParseStacks();
      return;
    case kTagPattern:
      ParsePattern();
      return;
    default:
      return;
  }
}

// Neither stacks nor patterns carry anything over (a pattern's word at +16 is regenerated),
// so nothing needs reading.
void CPatternParser::ParseStacks() {}
void CPatternParser::ParsePattern() {}

void CPatternParser::ReportMissingMesh() {
  document.console.Out(
      "\t{QVR Log} Could not parse skin pattern - Missing sim mesh destination.\n");
}

// ---- Version-2 encodings -----------------------------------------------------------------------

void CVertexEncoder::EncodeAssignSubObj(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  AppendI32(tag.payload, document->StringIndexOf(mesh.objectName));
  AppendI32(tag.payload, document->StringIndexOf(mesh.meshName));
  SetHeaderSize(tag);
}

void CVertexEncoder::EncodeAssignSubObjVtx(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.subObjVertices.size()));
  SetHeaderSize(tag);
  tag.payload.reserve(tag.payload.size() + 4 * mesh.subObjVertices.size() + 12);
  for (const std::int32_t vertex : mesh.subObjVertices) {
    AppendI32(tag.payload, vertex);
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeAssignSimVtx(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, 1);
  AppendI32(tag.payload, document->StringIndexOf(mesh.meshName));
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.simVertices.size()));
  SetHeaderSize(tag);
  tag.payload.reserve(tag.payload.size() + 8 * mesh.simVertices.size() + 12);
  for (const std::int32_t vertex : mesh.simVertices) {
    AppendU32(tag.payload, 0);
    AppendI32(tag.payload, vertex);
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeSimLinkSource(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.linkSources.size()));
  AppendU32(tag.payload, 0);
  SetHeaderSize(tag);
  tag.payload.reserve(tag.payload.size() + 8 * mesh.linkSources.size() + 12);
  for (const StLinkSource& source : mesh.linkSources) {
    AppendU16(tag.payload, static_cast<std::uint16_t>(source.word0));
    AppendU16(tag.payload, static_cast<std::uint16_t>(source.word1));
    AppendI32(tag.payload, source.value);
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeOldVtxSave(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.oldVertices.size()));
  tag.payload.reserve(tag.payload.size() + 4 * mesh.oldVertices.size() + 12);
  for (const std::int32_t vertex : mesh.oldVertices) {
    AppendI32(tag.payload, vertex);
  }
  PadPayload(tag);
}

namespace {

// The counts, the index lists and the weight entries that both link-target layouts share.
void AppendLinkTargetBody(StEncodedTag& tag, const StSimLinkTarget& target) {
  Payload& payload = tag.payload;
  AppendU32(payload, static_cast<std::uint32_t>(target.sourceIndices.size()));
  AppendU32(payload, static_cast<std::uint32_t>(target.targetIndices.size()));
  AppendU32(payload, target.weightsPerVertex);
  SetHeaderSize(tag);
  for (const std::int32_t index : target.sourceIndices) {
    AppendI32(payload, index);
  }
  for (const std::int32_t index : target.targetIndices) {
    AppendI32(payload, index);
  }
  const auto weightCount = static_cast<std::int32_t>(target.weightsPerVertex);
  for (const StSkinVertex& item : target.vertexWeights) {
    for (std::int32_t i = 0; i < weightCount; ++i) {
      // The first half of each entry is regenerated as the item's weight count.
      AppendU16(payload, static_cast<std::uint16_t>(item.weights.size()));
      AppendU16(payload, static_cast<std::uint16_t>(CheckedAt(item.influenceIndices, i)));
      AppendF32Bits(payload, CheckedAt(item.weights, i));
    }
  }
  PadPayload(tag);
}

}  // namespace

void CVertexEncoder::EncodeSimLinkTarget(StEncodedTag& tag) {
  const StSimLinkTarget& target = tag.source->simMesh->linkTarget;
  AppendI32(tag.payload, document->StringIndexOf(target.sourceMeshName));
  AppendLinkTargetBody(tag, target);
}

void CVertexEncoder::EncodeSimLinkTargetV1(StEncodedTag& tag) {
  const StSimLinkTarget& target = tag.source->simMesh->linkTarget;
  AppendBytes(tag.payload, target.sourceMeshName);
  AppendU8(tag.payload, 0);
  if (tag.payload.size() < kLinkNameField) {
    AppendZeros(tag.payload, kLinkNameField - tag.payload.size());
  }
  AppendLinkTargetBody(tag, target);
}

bool CPatternEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagStacks:
      EncodeStacks(tag);
      return true;
    case kTagPattern:
      EncodePattern(tag);
      return true;
    default:
      return false;
  }
}

void CPatternEncoder::EncodeStacks(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
}

void CPatternEncoder::EncodePattern(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendI32(tag.payload, tag.source->simMesh->isLine ? 0 : -1);
  SetHeaderSize(tag);
}
