#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "document/records.h"
#include "document/tag.h"
#include "json/json_build.h"
#include "json/json_build_state.h"
#include "json/json_form.h"
#include "json/json_mapping.h"

// The checks that end a build: what a schema cannot say, as the documentation lists it.

namespace qvrjson {

namespace {

constexpr std::uint64_t Bit(std::uint32_t position) {
  return std::uint64_t{1} << position;
}

}  // namespace

std::shared_ptr<CGameCloth> FinishBuild(StBuildState& state) {
  CGameCloth& document = *state.document;
  const std::size_t meshes = document.meshRecords.size();
  // Each mesh is made by one SimMesh or SimLine tag, which names it.
  std::vector<bool> named(meshes, false);
  for (const StBuildState::StMeshTag& naming : state.meshTags) {
    if (naming.mesh >= meshes) {
      throw CJsonError(naming.pointer, "mesh " + std::to_string(naming.mesh) +
                                           " lies outside /meshes, which holds " +
                                           std::to_string(meshes));
    }
    if (named[naming.mesh]) {
      throw CJsonError(naming.pointer,
                       "mesh " + std::to_string(naming.mesh) + " is named by an earlier tag too");
    }
    named[naming.mesh] = true;
  }
  for (std::size_t m = 0; m < meshes; ++m) {
    if (!named[m]) {
      throw CJsonError("/meshes/" + std::to_string(m),
                       "no SimMesh or SimLine tag of /tree names this mesh");
    }
  }
  // The mesh tags closed inner first; the walk below meets them in pre-order.
  std::sort(state.meshTags.begin(), state.meshTags.end(),
            [](const StBuildState::StMeshTag& a, const StBuildState::StMeshTag& b) { return a.tagNumber < b.tagNumber; });

  // Every tag belongs to the mesh of the nearest SimMesh or SimLine above it, as the reader
  // hands records down.
  std::vector<std::uint64_t> types(meshes, 0);
  std::vector<std::uint64_t> groupsTaken(meshes, 0);
  bool stringTableTag = false;
  bool nodeTableTag = false;
  bool version2Tag = false;
  std::uint64_t tagNumber = 0;
  auto nextMeshTag = state.meshTags.begin();
  std::vector<StTag*> pending = {document.rootTag.get()};
  while (!pending.empty()) {
    StTag* tag = pending.back();
    pending.pop_back();
    if (nextMeshTag != state.meshTags.end() && nextMeshTag->tagNumber == tagNumber) {
      tag->simMesh = document.meshRecords[nextMeshTag->mesh].get();
      tag->simMesh->isLine = tag->eType == kTagSimLine;
      ++nextMeshTag;
    }
    ++tagNumber;
    stringTableTag = stringTableTag || tag->eType == kTagStrTbl;
    nodeTableTag = nodeTableTag || tag->eType == kTagNodeTbl;
    version2Tag = version2Tag || tag->eType == kTagCopyNode || tag->eType == kTagCollection;
    if (tag->simMesh != nullptr) {
      const std::uint32_t record = tag->simMesh->recordIndex;
      if (tag->eType < 64) {
        types[record] |= TypeBit(tag->eType);
      }
      if (tag->eType == kTagColVtx) {
        // As the reader numbers them: a 16-bit position, which past 32767 finds no group.
        tag->SetColVtxIndex(static_cast<std::int16_t>(groupsTaken[record]++));
      }
    }
    const std::span<StTag> children = tag->Children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (tag->simMesh != nullptr && child->simMesh == nullptr) {
        child->simMesh = tag->simMesh;
      }
      pending.push_back(&*child);
    }
  }

  // The tables are written with their tags, and nowhere else.
  if (!state.strings.empty() && !stringTableTag) {
    throw CJsonError("/" + std::string(key::kTree),
                     "the string table's " + std::to_string(state.strings.size()) +
                         " entries need a StrTbl tag to be written with");
  }
  if (!state.nodes.empty() && !nodeTableTag) {
    throw CJsonError("/" + std::string(key::kTree),
                     "the node table's " + std::to_string(state.nodes.size()) +
                         " entries need a NodeTbl tag to be written with");
  }

  // A file whose tree holds neither a Copy_Node nor a SimMesh_Collection tag reads as version 1,
  // where a capsule's name and node are positions that must lie in their tables.
  if (!version2Tag && state.unnamedCapsule.has_value()) {
    throw CJsonError(*state.unnamedCapsule,
                     "expected a position in its table, not null: a file with no Copy_Node and "
                     "no SimMesh_Collection tag (as one without meshes) reads as version 1, "
                     "where a capsule without a name or node does not read");
  }

  // A mesh holds what its tags write, and nothing else.
  for (std::size_t m = 0; m < meshes; ++m) {
    const std::string at = "/meshes/" + std::to_string(m);
    const std::span<const StMember> sections = MappingOf(EMapping::kMesh).members;
    for (std::size_t k = 0; k < sections.size(); ++k) {
      const StMember& section = sections[k];
      const bool given = (state.meshSections[m] & Bit(static_cast<std::uint32_t>(k))) != 0;
      const bool written = ConditionHolds(section, types[m], kTagRoot, ConstraintKind::kStandard);
      if (given && !written) {
        throw CJsonError(at + "/" + std::string(section.key),
                         "no tag of this mesh writes it: add the tag to the mesh in /tree, or "
                         "leave it out");
      }
      if (!given && written && section.required) {
        throw CJsonError(
            at, "needs its \"" + std::string(section.key) + "\", which a tag of the mesh writes");
      }
    }
    for (const StConstraintLayout& kind : kConstraintLayouts) {
      const auto kindBit = Bit(static_cast<std::uint32_t>(kind.kind));
      if ((state.meshConstraintKinds[m] & kindBit) != 0 && (types[m] & TypeBit(kind.eType)) == 0) {
        throw CJsonError(at + "/constraints/" + std::string(kind.name),
                         "no " + std::string(TagName(kind.eType)) + " tag of this mesh writes it");
      }
    }
    const StSimMesh& mesh = *document.meshRecords[m];
    if (groupsTaken[m] != mesh.ColVtxGroups().size()) {
      throw CJsonError(at + "/collisionGroups", "expected one group for each of the mesh's " +
                                                    std::to_string(groupsTaken[m]) +
                                                    " SimMesh_ColVtx tags, not " +
                                                    std::to_string(mesh.ColVtxGroups().size()));
    }
  }

  // The tables are final: the records' names may view them.
  document.SetStringTable(std::move(state.strings));
  document.SetNodeTable(state.nodes);
  for (const auto& record : document.meshRecords) {
    record->meshName = document.StringAt(record->meshNameIndex);
    record->objectName = document.StringAt(record->objectNameIndex);
    if (record->lineLists != nullptr) {
      for (StLineNode& node : record->lineLists->lineNodes) {
        node.name = document.NodeNameAt(node.index);
      }
    }
    if (record->linkTarget != nullptr) {
      record->linkTarget->sourceMeshName = document.StringAt(record->linkTarget->sourceNameIndex);
    }
  }
  return state.document;
}

}  // namespace qvrjson
