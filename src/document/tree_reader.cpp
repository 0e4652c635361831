// The reading passes of a cloth document: every tag header into the tree, then every payload in
// a fixed order, then the names of the top-level meshes.

#include <algorithm>

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/tag_types.h"

namespace {

// Room taken up front for the children of a container below the root.
constexpr std::uint32_t kChildrenReserved = 16;

StTag* FirstChildOfType(StTag& tag, std::uint32_t eType) {
  for (auto& child : tag.children) {
    if (child->eType == eType) {
      return child.get();
    }
  }
  return nullptr;
}

bool IsVersion2Type(std::uint32_t eType) {
  return eType == kTagCopyNode || eType == kTagCollection;
}

}  // namespace

void CGameCloth::ParseTree() {
  nextTagStart_ = 0;
  cursor.SeekTo(0);
  rootTag = std::make_unique<StTag>();
  StTag& root = *rootTag;
  root.eType = cursor.ReadU32();
  root.sSize = cursor.ReadU32();
  const std::uint32_t rootTotalSize = cursor.ReadU32();
  root.sTagCount = cursor.ReadU32();
  console.Out(Format(
      "\n\t{QVR Log}  ====== StHead {sTagCount:%d, eType:%d, sSize:%d, sTotalSize:%d} ======\n",
      static_cast<int>(root.sTagCount), static_cast<int>(root.eType), static_cast<int>(root.sSize),
      static_cast<int>(rootTotalSize)));
  nextTagStart_ += root.sSize;
  // Room for the children up front, as many as the file could hold at 12 bytes a tag.
  root.children.reserve(std::min<std::uint64_t>(root.sTagCount, cursor.Size() / kTagHeaderSize));
  for (std::uint32_t i = 0; i < root.sTagCount; ++i) {
    ParseTag(root, 1);
  }
  // Only a tree whose headers all read counts as a version-2 file.
  formatVersion = version2HeaderRead_ ? 2 : 1;

  // The node table first, then the strings, then everything in pre-order.
  DecodeTag(FirstChildOfType(root, kTagNodeTbl));
  DecodeTag(FirstChildOfType(root, kTagStrTbl));
  DecodeTree(root);
  ResolveMeshNames();
}

void CGameCloth::ParseTag(StTag& parent, int depth) {
  limits.RequireDepth(depth, "tags are");
  cursor.SeekTo(nextTagStart_);
  auto created = std::make_unique<StTag>();
  StTag& tag = *created;
  const std::uint8_t* header = cursor.ReadEntries(1, kTagHeaderSize).data();
  tag.eType = EntryU32(header, 0);
  tag.sSize = EntryU32(header, 4);
  const std::uint32_t totalSize = EntryU32(header, 8);
  tag.filePosition = nextTagStart_;
  tag.parent = &parent;
  parent.children.push_back(std::move(created));
  version2HeaderRead_ = version2HeaderRead_ || IsVersion2Type(tag.eType);

  if (IsContainerType(tag.eType)) {
    const std::uint32_t childCount = cursor.ReadU32();
    if (childCount != 0) {
      // A container whose children began inside its own header would read itself again.
      if (tag.sSize < kContainerHeaderSize) {
        throw CFormatError("a container is smaller than its header");
      }
      nextTagStart_ += tag.sSize;
      // A few children's room up front: nested containers must not each take room for the
      // count they claim.
      tag.children.reserve(std::min<std::uint32_t>(childCount, kChildrenReserved));
      for (std::uint32_t i = 0; i < childCount; ++i) {
        ParseTag(tag, depth + 1);
      }
      return;
    }
  }
  if (totalSize < kTagHeaderSize) {
    throw CFormatError("a tag is smaller than its header");
  }
  nextTagStart_ += totalSize;
}

void CGameCloth::DecodeTree(StTag& tag) {
  DecodeTag(&tag);
  // The count is taken anew at each step; decoding never adds children, but it costs nothing.
  for (std::size_t i = 0; i < tag.children.size(); ++i) {
    StTag& child = *tag.children[i];
    if (tag.simMesh != nullptr) {
      child.simMesh = tag.simMesh;
    }
    DecodeTree(child);
  }
}

void CGameCloth::ResolveMeshNames() {
  // Runs after every tag is decoded: the string table is final, so the names can view it.
  for (auto& child : rootTag->children) {
    StSimMesh* mesh = child->simMesh;
    if (mesh == nullptr) {
      continue;
    }
    if (child->eType == kTagSimMesh) {
      mesh->objectName = CheckedAt(stringTable, mesh->objectNameIndex);
      mesh->meshName = CheckedAt(stringTable, mesh->meshNameIndex);
    } else if (child->eType == kTagSimLine) {
      mesh->objectName = CheckedAt(stringTable, mesh->nameIndex);
      mesh->meshName = "Line";
    }
  }
}
