#include "families/vertex_pattern.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

// ---- Sub-object and simulation vertex assignments ---------------------------------------------

void CVertexParser::ParseAssignSubObj(StTag& tag) {
  namespace aso = layout::assign_sub_obj;
  StSimMesh& mesh = *tag.simMesh;
  mesh.objectNameIndex = cursor.ReadField(aso::kObjectNameIndex);
  mesh.meshNameIndex = cursor.ReadField(aso::kMeshNameIndex);
  if (ReadsWrittenForm()) {
    // The positions as written name the texts now; version 1 names its meshes once every tag
    // is decoded.
    mesh.objectName = document.StringAt(mesh.objectNameIndex);
    mesh.meshName = document.StringAt(mesh.meshNameIndex);
  }
}

void CVertexParser::ParseAssignSubObjVtx(StTag& tag) {
  namespace asv = layout::assign_sub_obj_vtx;
  // Version 1 appends every such tag of the mesh; version 2 reads the first, which holds them.
  tag.simMesh->subObjVertices.Append(cursor.ReadList(LayoutFor(asv::v1::kVertices, asv::v2::kVertices)));
}

void CVertexParser::ParseAssignSimVtx(StTag& tag) {
  namespace asv = layout::assign_sim_vtx;
  StSimMesh& mesh = *tag.simMesh;
  if (ReadsWrittenForm()) {
    mesh.meshNameIndex = cursor.ReadField(asv::v2::kMeshNameIndex);
    mesh.meshName = document.StringAt(mesh.meshNameIndex);
  }
  mesh.simVertices.Assign(cursor.ReadList(LayoutFor(asv::v1::kEntries, asv::v2::kEntries)));
}

void CVertexParser::ParseSimLinkSource(StTag& tag) {
  namespace src = layout::sim_link_src;
  tag.simMesh->linkSources.Append(cursor.ReadList(LayoutFor(src::v1::kEntries, src::v2::kEntries)));
}

void CVertexParser::ParseOldVtxSave(StTag& tag) {
  namespace ovs = layout::old_vtx_save;
  tag.simMesh->oldVertices.Assign(cursor.ReadList(LayoutFor(ovs::v1::kVertices, ovs::v2::kVertices)));
}

// ---- Links between meshes ----------------------------------------------------------------------

namespace {

// The index lists of a link target and, for every target index, `weightsPerVertex` weight
// entries (none when the count is not positive), the first list where its declaration starts
// it. Each index list is handed to its check as soon as it is read.
template <typename CheckSources, typename CheckTargets>
void ReadLinkTargetLists(CCursor& cursor, StSimLinkTarget& target,
                         const U32Field& weightsPerVertex, const StList& sources,
                         const StList& targets, const StList& weights, CheckSources checkSources,
                         CheckTargets checkTargets) {
  const std::uint32_t sourceCount = cursor.ReadField(sources.count);
  const std::uint32_t targetCount = cursor.ReadField(targets.count);
  target.weightsPerVertex = cursor.ReadField(weightsPerVertex);
  cursor.SeekToStartOf(sources);
  target.sourceIndices.Append(cursor.ReadList(sourceCount, sources));
  checkSources(target.sourceIndices);
  target.targetIndices.Append(cursor.ReadList(targetCount, targets));
  checkTargets(target.targetIndices);
  const std::uint32_t entriesPerItem =
      static_cast<std::int32_t>(target.weightsPerVertex) > 0 ? target.weightsPerVertex : 0;
  target.weights.Append(
      cursor.ReadList(static_cast<std::uint64_t>(targetCount) * entriesPerItem, weights));
}

}  // namespace

void CVertexParser::ParseSimLinkTarget(StTag& tag) {
  if (ReadsWrittenForm()) {
    ParseWrittenSimLinkTarget(tag);
    return;
  }
  namespace lt = layout::sim_link_tar;
  StSimMesh& mesh = *tag.simMesh;
  // A version-1 decoding meets the version-2 layout in a file that holds version-2 tags.
  const bool version2 = document.version2TagDecoded;

  StSimLinkTarget target;
  StSimMesh* source = nullptr;
  if (version2) {
    const std::int32_t nameIndex = cursor.ReadField(lt::v2::kSourceNameIndex);
    target.sourceMeshName = CheckedAt(document.stringTable, nameIndex);
    RefreshMeshIndex();
    source = FindMeshByKey(document.StringIndexOf(target.sourceMeshName));
  } else {
    target.sourceMeshName = cursor.ReadText(lt::v1::kSourceName);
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

  const auto checkSources = [&](const CFileEntries& indices) {
    RequireIndices(indices, source->linkSources.size(),
                   StListName{"link source", "source mesh's link sources"});
  };
  const auto checkTargets = [&](const CFileEntries& indices) {
    RequireIndices(indices, mesh.skinVectorsA.size(),
                   StListName{"skin vector", "mesh's skin vectors"});
  };
  if (version2) {
    ReadLinkTargetLists(cursor, target, lt::v2::kWeightsPerVertex, lt::v2::kSourceIndicesAtFixedPart,
                        lt::v2::kTargetIndices, lt::v2::kWeights, checkSources, checkTargets);
  } else {
    ReadLinkTargetLists(cursor, target, lt::v1::kWeightsPerVertex, lt::v1::kSourceIndices,
                        lt::v1::kTargetIndices, lt::v1::kWeights, checkSources, checkTargets);
  }
  mesh.linkTarget = std::make_unique<StSimLinkTarget>(std::move(target));
}

void CVertexParser::ParseWrittenSimLinkTarget(StTag& tag) {
  namespace v2 = layout::sim_link_tar::v2;
  StSimLinkTarget target;
  target.sourceNameIndex = cursor.ReadField(v2::kSourceNameIndex);
  target.sourceMeshName = document.StringAt(target.sourceNameIndex);
  ReadLinkTargetLists(cursor, target, v2::kWeightsPerVertex, v2::kSourceIndices,
                      v2::kTargetIndices, v2::kWeights,
                      [](const CFileEntries&) {}, [](const CFileEntries&) {});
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
  const auto& children = document.rootTag->Children();
  while (!blockedByBadName_ && indexedRootChildren_ < children.size()) {
    const StTag& child = children[indexedRootChildren_];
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
    const StTag& child = document.rootTag->Children()[indexedRootChildren_];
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
  CLayoutWriter(tag, aso::v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(aso::kObjectNameIndex, WrittenStringIndex(mesh.objectName, mesh.objectNameIndex))
      .Set(aso::kMeshNameIndex, WrittenStringIndex(mesh.meshName, mesh.meshNameIndex))
      .WriteFixedPart();
}

void CVertexEncoder::EncodeAssignSubObjVtx(StEncodedTag& tag) {
  namespace asv = layout::assign_sub_obj_vtx;
  CLayoutWriter(tag, asv::v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Write(tag.source->simMesh->subObjVertices);
}

void CVertexEncoder::EncodeAssignSimVtx(StEncodedTag& tag) {
  namespace asv = layout::assign_sim_vtx;
  const StSimMesh& mesh = *tag.source->simMesh;
  CLayoutWriter out(tag, asv::v2::kLayout);
  out.Set(asv::v2::kMeshNameIndex, WrittenStringIndex(mesh.meshName, mesh.meshNameIndex))
      .Count(asv::v2::kEntries, mesh.simVertices.size())
      .WriteFixedPart();
  // The entry's first word is not carried over: each entry is its vertex alone.
  for (std::uint64_t i = 0; i < mesh.simVertices.size(); ++i) {
    AppendEntry(tag.payload, asv::kEntry,
                {EntryU32(mesh.simVertices.Entry(i), asv::kVertex.offset)});
  }
  PadPayload(tag);
}

void CVertexEncoder::EncodeSimLinkSource(StEncodedTag& tag) {
  namespace src = layout::sim_link_src;
  CLayoutWriter(tag, src::v2::kLayout).Write(tag.source->simMesh->linkSources);
}

void CVertexEncoder::EncodeOldVtxSave(StEncodedTag& tag) {
  namespace ovs = layout::old_vtx_save;
  CLayoutWriter(tag, ovs::v2::kLayout).Write(tag.source->simMesh->oldVertices);
}

namespace {

// The index lists and the weight entries that both link-target layouts share, after the fixed
// part.
void AppendLinkTargetLists(StEncodedTag& tag, const StSimLinkTarget& target) {
  namespace lt = layout::sim_link_tar;
  CPayload& payload = tag.payload;
  AppendEntries(payload, target.sourceIndices);
  AppendEntries(payload, target.targetIndices);
  // The first half of each weight entry is regenerated as the count of entries per index.
  const auto perIndex = static_cast<std::uint16_t>(target.weightsPerVertex);
  target.weights.ForEachRun([&](const std::uint8_t* entries, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = entries + std::size_t{lt::kWeightEntry.size} * i;
      AppendEntry(payload, lt::kWeightEntry,
                  {perIndex, EntryU16(entry, lt::kInfluenceIndex.offset),
                   EntryU32(entry, lt::kWeight.offset)});
    }
  });
  PadPayload(tag);
}

}  // namespace

void CVertexEncoder::EncodeSimLinkTarget(StEncodedTag& tag) {
  namespace v2 = layout::sim_link_tar::v2;
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
  CLayoutWriter(tag, v2::kLayout)
      .Set(v2::kSourceNameIndex, WrittenStringIndex(target.sourceMeshName, target.sourceNameIndex))
      .Count(v2::kSourceIndices, target.sourceIndices.size())
      .Count(v2::kTargetIndices, target.targetIndices.size())
      .Set(v2::kWeightsPerVertex, target.weightsPerVertex)
      .WriteFixedPart();
  AppendLinkTargetLists(tag, target);
}

void CVertexEncoder::EncodeSimLinkTargetV1(StEncodedTag& tag) {
  // The name's field is as long as the name, at least 128 bytes: the counts follow it, so a
  // layout of fixed offsets says where they stand only for a name that fits.
  namespace v1 = layout::sim_link_tar::v1;
  const StSimLinkTarget& target = std::as_const(*tag.source->simMesh).LinkTarget();
  AppendBytes(tag.payload, target.sourceMeshName);
  AppendU8(tag.payload, 0);
  if (kTagHeaderSize + tag.payload.size() < v1::kSourceCount.offset) {
    ZerosTo(tag, v1::kSourceCount.offset);
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(target.sourceIndices.size()));
  AppendU32(tag.payload, static_cast<std::uint32_t>(target.targetIndices.size()));
  AppendU32(tag.payload, target.weightsPerVertex);
  SetHeaderSize(tag);
  AppendLinkTargetLists(tag, target);
}

void CPatternEncoder::EncodeStacks(StEncodedTag& tag) {
  CLayoutWriter(tag, layout::stacks::v2::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .WriteFixedPart();
}

void CPatternEncoder::EncodePattern(StEncodedTag& tag) {
  namespace pt = layout::pattern::v2;
  CLayoutWriter(tag, pt::kLayout)
      .Set(layout::kChildCount, ChildCount(tag))
      .Set(pt::kKind, tag.source->simMesh->isLine ? pt::kOfLine : pt::kOfMesh)
      .WriteFixedPart();
}
