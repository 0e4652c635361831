#include "families/vertex_pattern.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

// ---- Sub-object and simulation vertex assignments ---------------------------------------------

void CVertexParser::ParseAssignSubObj(StTag& tag) {
  namespace aso = layout::assign_sub_obj;
  StSimMesh& mesh = *tag.simMesh;
  mesh.objectNameIndex = cursor.Field(aso::kObjectNameIndex);
  mesh.meshNameIndex = cursor.Field(aso::kMeshNameIndex);
}

void CVertexParser::ReadAssignSubObj(StTag& tag, CTagBytes& bytes) {
  namespace aso = layout::assign_sub_obj;
  StSimMesh& mesh = *tag.simMesh;
  mesh.objectNameIndex = bytes.Get(aso::kObjectNameIndex);
  mesh.meshNameIndex = bytes.Get(aso::kMeshNameIndex);
  mesh.objectName = document.StringAt(mesh.objectNameIndex);
  mesh.meshName = document.StringAt(mesh.meshNameIndex);
}

void CVertexParser::ParseAssignSubObjVtx(StTag& tag) {
  namespace asv = layout::assign_sub_obj_vtx;
  tag.simMesh->subObjVertices.Append(
      cursor.ListCountedBy(asv::kVertexCount, asv::kFixedPart, asv::kVertices));
}

void CVertexParser::ReadAssignSubObjVtx(StTag& tag, CTagBytes& bytes) {
  namespace asv = layout::assign_sub_obj_vtx;
  tag.simMesh->subObjVertices.Assign(
      bytes.ListCountedBy(asv::kVertexCount, tag.sSize, asv::kVertices));
}

void CVertexParser::ParseAssignSimVtx(StTag& tag) {
  namespace asv = layout::assign_sim_vtx;
  tag.simMesh->simVertices.Assign(
      cursor.ListCountedBy(asv::kVertexCount, asv::kFixedPart, asv::kEntries));
}

void CVertexParser::ReadAssignSimVtx(StTag& tag, CTagBytes& bytes) {
  namespace asv = layout::assign_sim_vtx;
  StSimMesh& mesh = *tag.simMesh;
  mesh.meshNameIndex = bytes.Get(asv::v2::kMeshNameIndex);
  mesh.meshName = document.StringAt(mesh.meshNameIndex);
  mesh.simVertices.Assign(bytes.ListCountedBy(asv::kVertexCount, tag.sSize, asv::kEntries));
}

void CVertexParser::ParseSimLinkSource(StTag& tag) {
  namespace src = layout::sim_link_src;
  tag.simMesh->linkSources.Append(
      cursor.ListCountedBy(src::kSourceCount, src::kFixedPart, src::kEntries));
}

void CVertexParser::ReadSimLinkSource(StTag& tag, CTagBytes& bytes) {
  namespace src = layout::sim_link_src;
  tag.simMesh->linkSources.Assign(bytes.ListCountedBy(src::kSourceCount, tag.sSize, src::kEntries));
}

void CVertexParser::ParseOldVtxSave(StTag& tag) {
  namespace ovs = layout::old_vtx_save;
  tag.simMesh->oldVertices.Assign(
      cursor.ListCountedBy(ovs::kVertexCount, ovs::kFixedPart, ovs::kVertices));
}

void CVertexParser::ReadOldVtxSave(StTag& tag, CTagBytes& bytes) {
  namespace ovs = layout::old_vtx_save;
  tag.simMesh->oldVertices.Assign(
      bytes.ListCountedBy(ovs::kVertexCount, tag.sSize, ovs::kVertices));
}

// ---- Links between meshes ----------------------------------------------------------------------

void CVertexParser::ParseSimLinkTarget(StTag& tag) {
  namespace lt = layout::sim_link_tar;
  StSimMesh& mesh = *tag.simMesh;
  // A version-1 decoding meets the version-2 layout in a file that holds version-2 tags.
  const bool version2 = document.version2TagDecoded;

  StSimLinkTarget target;
  StSimMesh* source = nullptr;
  if (version2) {
    const std::int32_t nameIndex = cursor.Field(lt::v2::kSourceNameIndex);
    target.sourceMeshName = CheckedAt(document.stringTable, nameIndex);
    RefreshMeshIndex();
    source = FindMeshByKey(document.StringIndexOf(target.sourceMeshName));
  } else {
    target.sourceMeshName = cursor.TextViewInTag(lt::v1::kSourceName.offset);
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
                             std::to_string(mesh.vertexCount) +
                             " vectors that the file cannot back",
                         CFormatError::Kind::kLimit);
    }
    mesh.skinVectorsA.AppendZeros(mesh.vertexCount);
  }

  const std::uint32_t sourceCount =
      cursor.Field(version2 ? lt::v2::kSourceCount : lt::v1::kSourceCount);
  const std::uint32_t targetCount =
      cursor.Field(version2 ? lt::v2::kTargetCount : lt::v1::kTargetCount);
  target.weightsPerVertex =
      cursor.Field(version2 ? lt::v2::kWeightsPerVertex : lt::v1::kWeightsPerVertex);
  const auto weightCount = static_cast<std::int32_t>(target.weightsPerVertex);
  cursor.SeekInTag(version2 ? lt::v2::kFixedPart : lt::v1::kFixedPart);

  target.sourceIndices.Append(cursor.ReadList(sourceCount, lt::kSourceIndices));
  RequireIndices(target.sourceIndices, source->linkSources.size(),
                 StListName{"link source", "source mesh's link sources"});
  target.targetIndices.Append(cursor.ReadList(targetCount, lt::kTargetIndices));
  RequireIndices(target.targetIndices, mesh.skinVectorsA.size(),
                 StListName{"skin vector", "mesh's skin vectors"});

  // Each target index has as many weight entries as the count says, none when it is not
  // positive.
  const std::uint32_t entriesPerItem = weightCount > 0 ? target.weightsPerVertex : 0;
  target.weights.Append(
      cursor.ReadList(static_cast<std::uint64_t>(targetCount) * entriesPerItem, lt::kWeights));
  mesh.linkTarget = std::make_unique<StSimLinkTarget>(std::move(target));
}

void CVertexParser::ReadSimLinkTarget(StTag& tag, CTagBytes& bytes) {
  namespace lt = layout::sim_link_tar;
  StSimLinkTarget target;
  target.sourceNameIndex = bytes.Get(lt::v2::kSourceNameIndex);
  target.sourceMeshName = document.StringAt(target.sourceNameIndex);
  const std::uint32_t sourceCount = bytes.Get(lt::v2::kSourceCount);
  const std::uint32_t targetCount = bytes.Get(lt::v2::kTargetCount);
  target.weightsPerVertex = bytes.Get(lt::v2::kWeightsPerVertex);
  const auto weightCount = static_cast<std::int32_t>(target.weightsPerVertex);
  bytes.SeekTo(tag.sSize);
  target.sourceIndices.Append(bytes.List(sourceCount, lt::kSourceIndices));
  target.targetIndices.Append(bytes.List(targetCount, lt::kTargetIndices));
  const std::uint32_t entriesPerItem = weightCount > 0 ? target.weightsPerVertex : 0;
  target.weights.Append(
      bytes.List(static_cast<std::uint64_t>(targetCount) * entriesPerItem, lt::kWeights));
  tag.simMesh->linkTarget = std::make_unique<StSimLinkTarget>(std::move(target));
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

void CPatternParser::ReportMissingMesh() {
  document.console.Out(
      "\t{QVR Log} Could not parse skin pattern - Missing sim mesh destination.\n");
}

// ---- Version-2 encodings -----------------------------------------------------------------------

void CVertexEncoder::EncodeAssignSubObj(StEncodedTag& tag) {
  namespace aso = layout::assign_sub_obj;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(aso::kObjectNameIndex,
           document->WrittenStringIndex(mesh.objectName, mesh.objectNameIndex));
  part.Put(aso::kMeshNameIndex, document->WrittenStringIndex(mesh.meshName, mesh.meshNameIndex));
  part.End(aso::kFixedPart);
}

void CVertexEncoder::EncodeAssignSubObjVtx(StEncodedTag& tag) {
  namespace asv = layout::assign_sub_obj_vtx;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(asv::kVertexCount, static_cast<std::uint32_t>(mesh.subObjVertices.size()));
  part.End(asv::kFixedPart);
  AppendEntries(tag.payload, mesh.subObjVertices);
  PadPayload(tag);
}

void CVertexEncoder::EncodeAssignSimVtx(StEncodedTag& tag) {
  namespace asv = layout::assign_sim_vtx;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(asv::v2::kOne, 1u);
  part.Put(asv::v2::kMeshNameIndex,
           document->WrittenStringIndex(mesh.meshName, mesh.meshNameIndex));
  part.Put(asv::kVertexCount, static_cast<std::uint32_t>(mesh.simVertices.size()));
  part.End(asv::kFixedPart);
  // The first word of each entry is not carried over.
  for (std::uint64_t i = 0; i < mesh.simVertices.size(); ++i) {
    AppendU32(tag.payload, 0);
    AppendU32(tag.payload, EntryU32(mesh.simVertices.Entry(i), asv::kVertex.offset));
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeSimLinkSource(StEncodedTag& tag) {
  namespace src = layout::sim_link_src;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(src::kSourceCount, static_cast<std::uint32_t>(mesh.linkSources.size()));
  part.Put(src::v2::kZero, 0u);
  part.End(src::kFixedPart);
  AppendEntries(tag.payload, mesh.linkSources);
  PadPayload(tag);
}

void CVertexEncoder::EncodeOldVtxSave(StEncodedTag& tag) {
  namespace ovs = layout::old_vtx_save;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(ovs::kVertexCount, static_cast<std::uint32_t>(mesh.oldVertices.size()));
  part.End(ovs::kFixedPart);
  AppendEntries(tag.payload, mesh.oldVertices);
  PadPayload(tag);
}

namespace {

// The index lists and the weight entries that both link-target layouts share, after the fixed
// part.
void AppendLinkTargetLists(StEncodedTag& tag, const StSimLinkTarget& target) {
  namespace lt = layout::sim_link_tar;
  CPayload& payload = tag.payload;
  SetHeaderSize(tag);
  AppendEntries(payload, target.sourceIndices);
  AppendEntries(payload, target.targetIndices);
  // The first half of each weight entry is regenerated as the count of entries per index.
  const auto perIndex = static_cast<std::uint16_t>(target.weightsPerVertex);
  target.weights.ForEachRun([&](const std::uint8_t* entries, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = entries + std::size_t{lt::kWeights.entrySize} * i;
      AppendU16(payload, perIndex);
      AppendU16(payload, EntryU16(entry, lt::kInfluenceIndex.offset));
      AppendF32Bits(payload, EntryU32(entry, lt::kWeight.offset));
    }
  });
  PadPayload(tag);
}

}  // namespace

void CVertexEncoder::EncodeSimLinkTargetTag(StEncodedTag& tag) {
  if (sourceVersion == 2 || document->KeepsWrittenForm()) {
    EncodeSimLinkTarget(tag);
  } else {
    EncodeSimLinkTargetV1(tag);
  }
}

void CVertexEncoder::EncodeSimLinkTarget(StEncodedTag& tag) {
  namespace v2 = layout::sim_link_tar::v2;
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
  CFixedPart part(tag);
  part.Put(v2::kSourceNameIndex,
           document->WrittenStringIndex(target.sourceMeshName, target.sourceNameIndex));
  part.Put(v2::kSourceCount, static_cast<std::uint32_t>(target.sourceIndices.size()));
  part.Put(v2::kTargetCount, static_cast<std::uint32_t>(target.targetIndices.size()));
  part.Put(v2::kWeightsPerVertex, target.weightsPerVertex);
  AppendLinkTargetLists(tag, target);
}

void CVertexEncoder::EncodeSimLinkTargetV1(StEncodedTag& tag) {
  namespace v1 = layout::sim_link_tar::v1;
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
  AppendBytes(tag.payload, target.sourceMeshName);
  AppendU8(tag.payload, 0);
  // The counts follow the name's field; a name that fills it pushes them back.
  if (kTagHeaderSize + tag.payload.size() < v1::kSourceCount.offset) {
    ZerosTo(tag, v1::kSourceCount.offset);
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(target.sourceIndices.size()));
  AppendU32(tag.payload, static_cast<std::uint32_t>(target.targetIndices.size()));
  AppendU32(tag.payload, target.weightsPerVertex);
  AppendLinkTargetLists(tag, target);
}

void CPatternEncoder::EncodeStacks(StEncodedTag& tag) {
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.End(layout::stacks::v2::kFixedPart);
}

void CPatternEncoder::EncodePattern(StEncodedTag& tag) {
  namespace pt = layout::pattern::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(pt::kKind, tag.source->simMesh->isLine ? pt::kOfLine : pt::kOfMesh);
  part.End(pt::kFixedPart);
}
