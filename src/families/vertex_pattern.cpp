#include "families/vertex_pattern.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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
  mesh.simVertices.clear();
  mesh.simVertices.Append(cursor.ReadEntries(count, 8));
}

void CVertexParser::ParseSimLinkSource(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(32);
  mesh.linkSources.Append(cursor.ReadEntries(count, 8));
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
    mesh.skinVectorsA.AppendZeros(mesh.vertexCount);
  }

  cursor.SeekInTag(version2 ? 16 : 140);
  const std::uint32_t sourceCount = cursor.ReadU32();
  const std::uint32_t targetCount = cursor.ReadU32();
  target.weightsPerVertex = cursor.ReadU32();
  const auto weightCount = static_cast<std::int32_t>(target.weightsPerVertex);
  cursor.SeekInTag(version2 ? 32 : 160);

  target.sourceIndices.Append(cursor.ReadEntries(sourceCount, 4));
  RequireIndices(target.sourceIndices, source->linkSources.size());
  target.targetIndices.Append(cursor.ReadEntries(targetCount, 4));
  RequireIndices(target.targetIndices, mesh.skinVectorsA.size());

  // Each target index has as many weight entries as the count says, none when it is not
  // positive.
  const std::uint32_t entriesPerItem = weightCount > 0 ? target.weightsPerVertex : 0;
  target.weights.Append(
      cursor.ReadEntries(static_cast<std::uint64_t>(targetCount) * entriesPerItem, 8));
  mesh.linkTarget = std::make_unique<StSimLinkTarget>(std::move(target));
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
  for (std::uint64_t i = 0; i < mesh.simVertices.size(); ++i) {
    AppendU32(tag.payload, 0);
    AppendU32(tag.payload, EntryU32(mesh.simVertices.Entry(i), 4));
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeSimLinkSource(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.linkSources.size()));
  AppendU32(tag.payload, 0);
  SetHeaderSize(tag);
  AppendEntries(tag.payload, mesh.linkSources);
  PadPayload(tag);
}

void CVertexEncoder::EncodeOldVtxSave(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.oldVertices.size()));
  for (const std::int32_t vertex : mesh.oldVertices) {
    AppendI32(tag.payload, vertex);
  }
  PadPayload(tag);
}

namespace {

// The counts, the index lists and the weight entries that both link-target layouts share.
void AppendLinkTargetBody(StEncodedTag& tag, const StSimLinkTarget& target) {
  CPayload& payload = tag.payload;
  AppendU32(payload, static_cast<std::uint32_t>(target.sourceIndices.size()));
  AppendU32(payload, static_cast<std::uint32_t>(target.targetIndices.size()));
  AppendU32(payload, target.weightsPerVertex);
  SetHeaderSize(tag);
  AppendEntries(payload, target.sourceIndices);
  AppendEntries(payload, target.targetIndices);
  // The first half of each weight entry is regenerated as the count of entries per index.
  const auto perIndex = static_cast<std::uint16_t>(target.weightsPerVertex);
  target.weights.ForEachRun([&](const std::uint8_t* entries, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = entries + 8 * i;
      AppendU16(payload, perIndex);
      AppendU16(payload, EntryU16(entry, 2));
      AppendF32Bits(payload, EntryU32(entry, 4));
    }
  });
  PadPayload(tag);
}

}  // namespace

void CVertexEncoder::EncodeSimLinkTarget(StEncodedTag& tag) {
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
  AppendI32(tag.payload, document->StringIndexOf(target.sourceMeshName));
  AppendLinkTargetBody(tag, target);
}

void CVertexEncoder::EncodeSimLinkTargetV1(StEncodedTag& tag) {
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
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
