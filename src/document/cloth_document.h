#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/cursor.h"
#include "document/name_index.h"
#include "document/records.h"
#include "document/tag.h"
#include "format/checked.h"
#include "format/console.h"
#include "format/layout.h"
#include "format/limits.h"

// The sub-parsers live in the family units above this layer; the document only owns them.
class CColParser;
class CConstraintParser;
class CMeshParser;
class CVertexParser;
class CPatternParser;
class CSkinParser;
class CRcnParser;

class CSimObj {
 public:
  virtual void DecodeTag(StTag* tag) = 0;

 protected:
  CSimObj() = default;
  ~CSimObj() = default;
};

// The in-memory form of one cloth file: its tag tree, the tables tags refer to, the shared read
// state of all decoders and one sub-parser per tag family.
class CGameCloth final : public CSimObj {
 public:
  CGameCloth(std::span<const std::uint8_t> image, CConsole& consoleRef, const StLimits& limitsRef);
  ~CGameCloth();
  CGameCloth(const CGameCloth&) = delete;
  CGameCloth& operator=(const CGameCloth&) = delete;

  // Places the cursor on the tag and hands it to the decoder of its type (decode_dispatch.cpp,
  // above the families). Families that must decode another tag first call it too.
  void DecodeTag(StTag* tag) override;
  void CreateSubParsers();

  // Reading passes over the whole file (tree_reader.cpp).
  void ParseTree();
  // Every tag header into the tree, no payload decoded. A failure leaves the tree as far as it
  // was read, the root once its own header is read.
  void ReadHeaders();
  void ParseTag(StTag& parent, int depth);
  void DecodeTree(StTag& tag);
  void ResolveMeshNames();

  // The tags of the document's own structure: the string table, String tags and the tags that
  // only version-2 files have.
  void DecodeStructureTag(StTag& tag);

  // Walks `count` string-carrying children of the table tag under the cursor, the first 32 bytes
  // into the table whatever its sSize says, each next one `sTotalSize` bytes further on, and
  // hands each child's text to `take`.
  template <typename Take>
  void WalkStringChildren(std::uint32_t count, Take take);

  // Builds the node table's index; called once the table is filled.
  void IndexNodeTable();

  // A new mesh record, owned by the document.
  StSimMesh& CreateMeshRecord();

  // Inside a handler: marks the failure in flight with the tag it happened in (unless an inner
  // frame did) and names the document's tables it indexed, then lets it go on.
  [[noreturn]] void RethrowAt(std::optional<std::uint32_t> tagType, std::uint64_t tagOffset) const;

  // First positions by name in the filled tables, -1 when absent.
  std::int32_t StringIndexOf(std::string_view text) const { return stringLookup_.Find(text); }
  std::int32_t NodeIndexOf(std::string_view name) const { return nodeLookup_.Find(name); }
  const CNameIndex& NodeLookup() const { return nodeLookup_; }
  // The first position of the name of the node-table entry at `entry`, which the caller has
  // checked to lie inside the table: a skin's references find their nodes without a hash.
  std::int32_t FirstNodePositionOf(std::size_t entry) const { return firstOfNodeEntry_[entry]; }

  // The file's version, the one fact the driver reads: 2 when every header has been read and
  // one of them is a tag that only version-2 files have, even if a payload then fails to decode.
  std::uint32_t formatVersion = 1;
  // Set once a Copy_Node or SimMesh_Collection tag is decoded: link targets decoded after it
  // are read in their version-2 layout.
  bool version2TagDecoded = false;
  // Final once they hold entries: records take views of these strings after the tables are
  // filled, so neither is changed (nor moved) again while the document lives.
  std::vector<std::string> stringTable;
  std::vector<StNode> nodeTable;
  // Every capsule decoded, in order; few tags are capsules, so a tag finds its record here.
  std::vector<StCapsule> collisionRecords;
  void AddCapsule(const StTag& tag, StCapsule capsule);
  // The record of a decoded capsule tag, or null.
  const StCapsule* CapsuleOf(const StTag& tag) const;
  std::string colIdName;
  std::unique_ptr<StTag> rootTag;
  std::span<const std::uint8_t> fileImage;
  CCursor cursor;
  std::unique_ptr<CColParser> colParser;
  std::unique_ptr<CConstraintParser> constraintParser;
  std::unique_ptr<CMeshParser> meshParser;
  std::unique_ptr<CVertexParser> vertexParser;
  std::unique_ptr<CPatternParser> patternParser;
  std::unique_ptr<CSkinParser> skinParser;
  std::unique_ptr<CRcnParser> rcnParser;

  CConsole& console;
  const StLimits limits;
  std::vector<std::unique_ptr<StSimMesh>> meshRecords;

 private:
  void ReadTagHeader(StTag& parent, int depth);
  [[noreturn]] void LocateHeaderFailure(const StTag& parent, std::uint64_t start);
  // The dispatch to the tag's decoder, which DecodeTag wraps to place its failures.
  void DecodeTagPayload(StTag& tag);
  void ChargeText(std::size_t textLength);
  void DecodeStringTable();

  std::uint64_t nextTagStart_ = 0;  // where the tree reader reads the next header
  bool version2HeaderRead_ = false;
  // Texts taken by table walks and String tags, as the output repeats them.
  CBudget textBudget_;
  CNameIndex stringLookup_;
  CNameIndex nodeLookup_;
  std::vector<std::int32_t> firstOfNodeEntry_;  // by node-table entry, as the index finds it
  std::unordered_map<const StTag*, std::size_t> capsuleOfTag_;  // positions in collisionRecords
};

template <typename Take>
void CGameCloth::WalkStringChildren(std::uint32_t count, Take take) {
  std::uint64_t child = cursor.TagStart() + 32;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string text = cursor.TextAt(child + kStringTextOffset);
    ChargeText(text.size());
    take(std::move(text));
    if (i + 1 == count) {
      break;  // the last child's size leads nowhere
    }
    // A child smaller than its header would keep the walk in place.
    const std::uint32_t childTotalSize = cursor.U32At(child + 8);
    if (childTotalSize < kTagHeaderSize) {
      throw CFormatError("a table entry is smaller than its header");
    }
    child += childTotalSize;
  }
}
