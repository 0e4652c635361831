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

// The first tag of the type in pre-order below the tag, or null. The reader bounds the nesting
// depth, so this recursion is bounded too.
StTag* FirstOfTypeBelow(StTag& tag, std::uint32_t eType) {
  for (auto& child : tag.children) {
    if (child->eType == eType) {
      return child.get();
    }
    if (StTag* found = FirstOfTypeBelow(*child, eType)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

void CGameCloth::ParseTree() {
  ReadHeaders();
  DecodePayloads();
}

void CGameCloth::DecodePayloads() {
  // The node table first, then the strings, then everything in pre-order.
  StTag& root = *rootTag;
  DecodeTag(FirstChildOfType(root, kTagNodeTbl));
  DecodeTag(FirstChildOfType(root, kTagStrTbl));
  DecodeTree(root);
  ResolveMeshNames();
}

void CGameCloth::DecodeVersion2Payloads() {
  recordForm = RecordForm::kVersion2;
  // Every table tag of a written file holds the whole table, wherever it stands: the first of
  // each in pre-order gives it, before any tag that names its entries is read.
  StTag& root = *rootTag;
  DecodeTagVersion2(FirstOfTypeBelow(root, kTagNodeTbl));
  DecodeTagVersion2(FirstOfTypeBelow(root, kTagStrTbl));
  DecodeTreeVersion2(root);
}

void CGameCloth::ReadHeaders() {
  nextTagStart_ = 0;
  cursor.SeekTo(0);
  auto read = std::make_unique<StTag>();
  try {
    read->eType = cursor.ReadU32();
    read->sSize = cursor.ReadU32();
    read->sTotalSize = cursor.ReadU32();
    read->sTagCount = cursor.ReadU32();
  } catch (...) {
    RethrowAt(kTagRoot, 0);
  }
  // Set once its header is read, so that a tree read only in part has a root that was read.
  rootTag = std::move(read);
  StTag& root = *rootTag;
  console.Out(Format(
      "\n\t{QVR Log}  ====== StHead {sTagCount:%d, eType:%d, sSize:%d, sTotalSize:%d} ======\n",
      static_cast<int>(root.sTagCount), static_cast<int>(root.eType), static_cast<int>(root.sSize),
      static_cast<int>(root.sTotalSize)));
  nextTagStart_ += root.sSize;
  // Room for the children up front, as many as the file could hold at 12 bytes a tag.
  root.children.reserve(std::min<std::uint64_t>(root.sTagCount, cursor.Size() / kTagHeaderSize));
  for (std::uint32_t i = 0; i < root.sTagCount; ++i) {
    ParseTag(root, 1);
  }
  // Only a tree whose headers all read counts as a version-2 file.
  formatVersion = version2HeaderRead_ ? 2 : 1;
}

void CGameCloth::ParseTag(StTag& parent, int depth) {
  const std::uint64_t start = nextTagStart_;
  try {
    ReadTagHeader(parent, depth);
  } catch (...) {
    LocateHeaderFailure(parent, start);
  }
}

void CGameCloth::LocateHeaderFailure(const StTag& parent, std::uint64_t start) {
  const StTag* previous = parent.children.empty() ? nullptr : parent.children.back().get();
  if (previous != nullptr && previous->filePosition == start) {
    RethrowAt(previous->eType, start);  // the tag's own header was read
  }
  if (start < cursor.Size()) {
    // Cut inside this header, or wrong in it: its type, if that much is there.
    std::optional<std::uint32_t> type;
    if (cursor.Holds(start, 4)) {
      type = cursor.U32At(start);
    }
    RethrowAt(type, start);
  }
  if (start == cursor.Size() || previous == nullptr) {
    // The file ends where the parent still counts children, or inside the parent's own part.
    RethrowAt(parent.eType, parent.filePosition);
  }
  // The tag before this one in the file claims bytes past the end: the file ends inside it.
  while (!previous->children.empty()) {
    previous = previous->children.back().get();
  }
  RethrowAt(previous->eType, previous->filePosition);
}

void CGameCloth::ReadTagHeader(StTag& parent, int depth) {
  limits.RequireDepth(depth, "tags are");
  cursor.SeekTo(nextTagStart_);
  auto created = std::make_unique<StTag>();
  StTag& tag = *created;
  const std::uint8_t* header = cursor.ReadBytes(kTagHeaderSize);
  tag.eType = EntryU32(header, kTypeWord);
  tag.sSize = EntryU32(header, kSizeWord);
  tag.sTotalSize = EntryU32(header, kTotalSizeWord);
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
  if (tag.sTotalSize < kTagHeaderSize) {
    throw CFormatError("a tag is smaller than its header");
  }
  nextTagStart_ += tag.sTotalSize;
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

void CGameCloth::DecodeTreeVersion2(StTag& tag) {
  DecodeTagVersion2(&tag);
  for (auto& child : tag.children) {
    if (tag.simMesh != nullptr) {
      child->simMesh = tag.simMesh;
    }
    DecodeTreeVersion2(*child);
  }
}

void CGameCloth::ResolveMeshNames() {
  // Runs after every tag is decoded: the string table is final, so the names can view it.
  for (auto& child : rootTag->children) {
    StSimMesh* mesh = child->simMesh;
    if (mesh == nullptr) {
      continue;
    }
    try {
      if (child->eType == kTagSimMesh) {
        mesh->objectName = CheckedAt(stringTable, mesh->objectNameIndex);
        mesh->meshName = CheckedAt(stringTable, mesh->meshNameIndex);
      } else if (child->eType == kTagSimLine) {
        mesh->objectName = CheckedAt(stringTable, mesh->nameIndex);
        mesh->meshName = "Line";
      }
    } catch (...) {
      RethrowAt(child->eType, child->filePosition);
    }
  }
}
