// The reading passes of a cloth document: every tag header into the tree, then every payload in
// a fixed order, then the names of the top-level meshes.

#include <algorithm>

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/tag_types.h"

namespace {

StTag* FirstChildOfType(StTag& tag, std::uint32_t eType) {
  for (StTag& child : tag.Children()) {
    if (child.eType == eType) {
      return &child;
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
  for (StTag& child : tag.Children()) {
    if (child.eType == eType) {
      return &child;
    }
    if (StTag* found = FirstOfTypeBelow(child, eType)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

void CGameCloth::ParseTree(TreeReading reading) {
  ReadHeaders(reading);
  DecodePayloads();
}

void CGameCloth::DecodePayloads() {
  // The node table first, then the strings, then everything in pre-order.
  StTag& root = *rootTag;
  decodingParent_ = &root;
  DecodeTag(FirstChildOfType(root, kTagNodeTbl));
  DecodeTag(FirstChildOfType(root, kTagStrTbl));
  decodingParent_ = nullptr;
  DecodeTree(root);
  ResolveMeshNames();
}

void CGameCloth::DecodeVersion2Payloads() {
  recordForm = RecordForm::kVersion2;
  // Every table tag of a written file holds the whole table, wherever it stands: the first of
  // each in pre-order gives it, before any tag that names its entries is read.
  StTag& root = *rootTag;
  decodingParent_ = nullptr;  // the version-2 decodings do not ask
  DecodeTagVersion2(FirstOfTypeBelow(root, kTagNodeTbl));
  DecodeTagVersion2(FirstOfTypeBelow(root, kTagStrTbl));
  DecodeTreeVersion2(root);
}

void CGameCloth::ReadHeaders(TreeReading reading) {
  nextTagStart_ = 0;
  claimedTags_ = 0;
  readsBareRuns_ = reading == TreeReading::kBareLeavesInRuns;
  if (cursor.Size() >= StTag::kMostFileBytes) {
    // A tag keeps its position in 40 bits; no machine reads such a file whole anyway.
    throw CFormatError("the file is larger than 1 TiB", CFormatError::Kind::kLimit);
  }
  cursor.SeekToFileOffset(0);
  auto read = std::make_unique<StTag>();
  std::uint32_t rootSize = 0;
  std::uint32_t rootTotalSize = 0;
  std::uint32_t rootTagCount = 0;
  try {
    read->eType = cursor.ReadU32();
    rootSize = cursor.ReadU32();
    rootTotalSize = cursor.ReadU32();
    rootTagCount = cursor.ReadU32();
  } catch (...) {
    RethrowAt(kTagRoot, 0);
  }
  // Set once its header is read, so that a tree read only in part has a root that was read.
  rootTag = std::move(read);
  StTag& root = *rootTag;
  console.Out(Format(
      "\n\t{QVR Log}  ====== StHead {sTagCount:%d, eType:%d, sSize:%d, sTotalSize:%d} ======\n",
      static_cast<int>(rootTagCount), static_cast<int>(root.eType), static_cast<int>(rootSize),
      static_cast<int>(rootTotalSize)));
  nextTagStart_ += rootSize;
  ReadChildren(root, rootTagCount, 1, false);
  // Only a tree whose headers all read counts as a version-2 file.
  formatVersion = version2HeaderRead_ ? 2 : 1;
}

void CGameCloth::ReadChildren(StTag& tag, std::uint32_t count, int depth, bool belowMesh) {
  // Every tag takes 12 bytes of the file at least, and the tags that open containers still
  // count lie after the position: room for them all up front where the rest of the file can
  // hold them, as a file that reads must. Room is touched only as children take it, so room
  // that tags of a bare run leave unused costs nothing. A file that claims more children than
  // it can hold fails before it has read them; its room grows as they come.
  const std::uint64_t fileTags =
      nextTagStart_ < cursor.Size() ? (cursor.Size() - nextTagStart_) / kTagHeaderSize : 0;
  const std::uint64_t free = fileTags > claimedTags_ ? fileTags - claimedTags_ : 0;
  // The children of a mesh or a line are wrapped in a collection for version 2, which then
  // takes the room after them.
  const bool wrapped = readsBareRuns_ && (tag.eType == kTagSimMesh || tag.eType == kTagSimLine);
  const std::size_t reserved =
      static_cast<std::size_t>(std::min<std::uint64_t>(count, free)) + (wrapped ? 1 : 0);
  tags.ReserveExactly(tag, reserved);
  claimedTags_ += count;
  for (std::uint32_t i = 0; i < count; ++i) {
    --claimedTags_;
    ParseTag(tag, reserved, depth, belowMesh);
  }
  tags.CloseRoom(tag, reserved);
}

void CGameCloth::ParseTag(StTag& parent, std::size_t reserved, int depth, bool belowMesh) {
  const std::uint64_t start = nextTagStart_;
  try {
    ReadTagHeader(parent, reserved, depth, belowMesh);
  } catch (...) {
    LocateHeaderFailure(parent, start);
  }
}

void CGameCloth::LocateHeaderFailure(const StTag& parent, std::uint64_t start) {
  const StTag* previous = parent.Children().empty() ? nullptr : &parent.Children().back();
  if (previous != nullptr && previous->FilePosition() == start) {
    RethrowAt(previous->eType, start);  // the tag's own header was read
  }
  if (start < cursor.Size()) {
    // Cut inside this header, or wrong in it: its type, if that much is there.
    std::optional<std::uint32_t> type;
    if (cursor.HoldsInImage(start, 4)) {
      type = cursor.ImageU32At(start);
    }
    RethrowAt(type, start);
  }
  if (start == cursor.Size() || previous == nullptr) {
    // The file ends where the parent still counts children, or inside the parent's own part.
    RethrowAt(parent.eType, parent.FilePosition());
  }
  // The tag before this one in the file claims bytes past the end: the file ends inside it.
  while (!previous->Children().empty()) {
    previous = &previous->Children().back();
  }
  const std::uint64_t last = LastPositionInRun(*previous);
  RethrowAt(cursor.ImageU32At(last), last);
}

std::uint64_t CGameCloth::LastPositionInRun(const StTag& tag) const {
  std::uint64_t position = tag.FilePosition();
  // Each of them was read: its header lies in the file and its size reaches the next.
  for (std::uint32_t i = 1; i < tag.TagsInRun(); ++i) {
    position += cursor.ImageU32At(position + kTotalSizeWord);
  }
  return position;
}

void CGameCloth::ReadTagHeader(StTag& parent, std::size_t reserved, int depth, bool belowMesh) {
  limits.RequireDepth(depth, "tags are");
  cursor.SeekToFileOffset(nextTagStart_);
  const std::uint8_t* header = cursor.ReadBytes(kTagHeaderSize);
  const std::uint32_t type = EntryU32(header, kTypeWord);
  const std::uint32_t ownSize = EntryU32(header, kSizeWord);
  const std::uint32_t totalSize = EntryU32(header, kTotalSizeWord);
  version2HeaderRead_ = version2HeaderRead_ || IsVersion2Type(type);

  if (IsContainerType(type)) {
    StTag& tag = tags.PlaceChild(parent, reserved, type);
    tag.SetFilePosition(nextTagStart_);
    const std::uint32_t childCount = cursor.ReadU32();
    if (childCount != 0) {
      // A container whose children began inside its own header would read itself again.
      if (ownSize < kContainerHeaderSize) {
        throw CFormatError("a container is smaller than its header");
      }
      nextTagStart_ += ownSize;
      ReadChildren(tag, childCount, depth + 1,
                   belowMesh || type == kTagSimMesh || type == kTagSimLine);
      return;
    }
  } else if (totalSize >= kTagHeaderSize && readsBareRuns_ &&
             CanJoinBareRun(type, parent.eType, belowMesh)) {
    // The run goes on where the sibling before is one of its kind, which it then stands for.
    if (!parent.Children().empty()) {
      StTag& previous = parent.Children().back();
      if (CanJoinBareRun(previous.eType, parent.eType, belowMesh) &&
          previous.TagsInRun() < StTag::kMostTagsInRun) {
        previous.SetTagsInRun(previous.TagsInRun() + 1);
        nextTagStart_ += totalSize;
        return;
      }
    }
    tags.PlaceChild(parent, reserved, type).SetFilePosition(nextTagStart_);
    nextTagStart_ += totalSize;
    return;
  } else {
    tags.PlaceChild(parent, reserved, type).SetFilePosition(nextTagStart_);
  }
  if (totalSize < kTagHeaderSize) {
    throw CFormatError("a tag is smaller than its header");
  }
  nextTagStart_ += totalSize;
}

void CGameCloth::DecodeTree(StTag& tag) {
  DecodeTag(&tag);
  for (StTag& child : tag.Children()) {
    if (tag.simMesh != nullptr) {
      child.simMesh = tag.simMesh;
    }
    decodingParent_ = &tag;
    // Most children are leaves: decoded here, without a walk of their own.
    if (child.Children().empty()) {
      DecodeTag(&child);
    } else {
      DecodeTree(child);
    }
  }
}

void CGameCloth::DecodeTreeVersion2(StTag& tag) {
  DecodeTagVersion2(&tag);
  for (StTag& child : tag.Children()) {
    if (tag.simMesh != nullptr) {
      child.simMesh = tag.simMesh;
    }
    decodingParent_ = &tag;
    DecodeTreeVersion2(child);
  }
}

void CGameCloth::ResolveMeshNames() {
  // Runs after every tag is decoded: the string table is final, so the names can view it.
  for (StTag& child : rootTag->Children()) {
    StSimMesh* mesh = child.simMesh;
    if (mesh == nullptr) {
      continue;
    }
    try {
      if (child.eType == kTagSimMesh) {
        mesh->objectName = CheckedAt(stringTable, mesh->objectNameIndex);
        mesh->meshName = CheckedAt(stringTable, mesh->meshNameIndex);
      } else if (child.eType == kTagSimLine) {
        mesh->objectName = CheckedAt(stringTable, mesh->nameIndex);
        mesh->meshName = "Line";
      }
    } catch (...) {
      RethrowAt(child.eType, child.FilePosition());
    }
  }
}
