#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/byte_arena.h"
#include "document/cursor.h"
#include "document/name_index.h"
#include "document/records.h"
#include "document/tag.h"
#include "format/checked.h"
#include "format/console.h"
#include "format/layout.h"
#include "format/limits.h"
#include "format/tag_types.h"

// The sub-parsers live in the family units above this layer; the document only owns them.
class CColParser;
class CConstraintParser;
class CMeshParser;
class CVertexParser;
class CPatternParser;
class CSkinParser;
class CRcnParser;

// A tag whose version-1 decoding read past its own part, into what follows it in the file: the
// format reads some lists by their count, whatever the tag's size says. The conversion goes on;
// users are told.
struct StReadPastEnd {
  std::uint32_t eType = 0;
  std::uint64_t offset = 0;  // of the tag
  std::uint64_t bytes = 0;   // read past its end
};

class CSimObj {
 public:
  virtual void DecodeTag(StTag* tag) = 0;

 protected:
  CSimObj() = default;
  ~CSimObj() = default;
};

// The in-memory form of one cloth file: its tag tree, the tables tags refer to, the shared read
// state of all decoders and one sub-parser per tag family.
//
// A document may also be built in memory, without a file image: construct it over an empty
// image, set `recordForm` to kVersion2, make the root tag (`rootTag`) and add its tree with
// `tags.AddChild` (each tag's eType and simMesh, a String's label), set the tables
// with SetStringTable and SetNodeTable, make mesh records with CreateMeshRecord and capsule
// records with AddCapsule, and keep the bytes of lists and names in `arena`, which records view
// as they view a file image. EncodeClothFile then writes it.
class CGameCloth final : public CSimObj {
 public:
  CGameCloth(std::span<const std::uint8_t> image, CConsole& consoleRef, const StLimits& limitsRef);
  ~CGameCloth();
  CGameCloth(const CGameCloth&) = delete;
  CGameCloth& operator=(const CGameCloth&) = delete;

  // Places the cursor on the tag and decodes it as version 1 has it: the structural types here,
  // every other type by its family's sub-parser (decode_dispatch.cpp, above the families).
  // Families that must decode another tag first call it too.
  void DecodeTag(StTag* tag) override;
  void CreateSubParsers();

  // Reading passes over the whole file (tree_reader.cpp): the tree, read as asked, and its
  // payloads as version 1 has them.
  void ParseTree(TreeReading reading = TreeReading::kEveryTag);
  // Every tag header into the tree, no payload decoded. A failure leaves the tree as far as it
  // was read, the root once its own header is read.
  void ReadHeaders(TreeReading reading = TreeReading::kEveryTag);
  // The payloads of a tree whose headers are read, as version 1 has them.
  void DecodePayloads();
  void DecodeTree(StTag& tag);
  void ResolveMeshNames();
  // The parent of the tag being decoded in a walk over the tree, for the decoders that read it;
  // null for the root's children.
  StTag* DecodingParent() const { return decodingParent_; }
  void SetDecodingParent(StTag* parent) { decodingParent_ = parent; }

  // The size words of a tag read from the file, from the image where the reader found it (zeros
  // in a document without an image).
  struct StHeaderWords {
    std::uint32_t sSize = 0;
    std::uint32_t sTotalSize = 0;
  };
  StHeaderWords HeaderOf(const StTag& tag) const;
  // The position of the last tag of a run of bare leaves (the tag's own for any other).
  std::uint64_t LastPositionInRun(const StTag& tag) const;

  // The payloads of a tree whose headers are read, as version 2 has them, into records in the
  // version-2 form: the tables first, then every tag in pre-order.
  void DecodeVersion2Payloads();
  void DecodeTagVersion2(StTag* tag);
  void DecodeTreeVersion2(StTag& tag);
  // Places the cursor on the tag's own bytes (its header and payload, up to its first child),
  // which bound every read of it, as the version-2 decoders read a tag. Fails when they reach
  // past the end of the file.
  void EnterTagBytesOf(const StTag& tag);
  // Hands the text of each child of a table tag of a version-2 file to `take`. The texts lie in
  // their tags, which do not overlap: they need no charge.
  template <typename Take>
  void ReadStringChildren(const StTag& table, Take take);

  // Walks `count` string-carrying children of the table tag under the cursor, the first 32 bytes
  // into the table whatever its sSize says, each next one `sTotalSize` bytes further on, and
  // hands each child's text to `take`.
  template <typename Take>
  void WalkStringChildren(std::uint32_t count, Take take);
  // Every text a table walk or a String tag takes is written again: their sum is held to the
  // output limit.
  void ChargeText(std::size_t textLength);

  // Build the tables' lookups; called once a table is filled.
  void IndexStringTable();
  void IndexNodeTable();
  // For a document built in memory: the tables, final from then on.
  void SetStringTable(std::vector<std::string> texts);
  void SetNodeTable(const std::vector<std::string>& names);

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
  // The text at a position a version-2 tag gives, or none (empty) for -1 and for a position the
  // table does not hold: a file may keep the positions of a table that it lost, and the
  // version-2 form writes the positions, not the texts.
  std::string_view StringAt(std::int32_t index) const;
  std::string_view NodeNameAt(std::int32_t index) const;

  // Records in the version-2 form are written as they are held (RecordForm, records.h).
  bool KeepsWrittenForm() const { return recordForm == RecordForm::kVersion2; }
  // The file's version, the one fact the driver reads: 2 when every header has been read and
  // one of them is a tag that only version-2 files have, even if a payload then fails to decode.
  std::uint32_t formatVersion = 1;
  // A header of a tag that only version-2 files have has been read, whether or not the rest of
  // the tree reads.
  bool Version2TagRead() const { return version2HeaderRead_; }
  RecordForm recordForm = RecordForm::kVersion1;
  // Set once a Copy_Node or SimMesh_Collection tag is decoded: link targets decoded after it
  // are read in their version-2 layout.
  bool version2TagDecoded = false;
  // The version-2 reader takes each table from the first tag of its type it reads.
  struct StTablesRead {
    bool strings = false;
    bool nodes = false;
  } tablesRead;
  // Final once they hold entries: records take views of these strings after the tables are
  // filled, so neither is changed (nor moved) again while the document lives.
  std::vector<std::string> stringTable;
  std::vector<StNode> nodeTable;
  // The tags whose decoding read past their end, in the order decoded.
  std::vector<StReadPastEnd> readsPastEnd;
  // Every capsule decoded, in order; few tags are capsules, so a tag finds its record here.
  std::vector<StCapsule> collisionRecords;
  // The record goes with the tag, which keeps its position: wherever the tag moves.
  void AddCapsule(StTag& tag, StCapsule capsule);
  // The record of a decoded capsule tag, or null.
  const StCapsule* CapsuleOf(const StTag& tag) const;
  std::string colIdName;
  // The room of the tree's tags, given back with the document.
  CTagArena tags;
  std::unique_ptr<StTag> rootTag;
  std::span<const std::uint8_t> fileImage;
  // The bytes of values that no file image holds.
  CByteArena arena;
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
  void ReadChildren(StTag& tag, std::uint32_t count, int depth, bool belowMesh);
  // The next child of the parent, in the room reserved for that many of its children.
  void ParseTag(StTag& parent, std::size_t reserved, int depth, bool belowMesh);
  void ReadTagHeader(StTag& parent, std::size_t reserved, int depth, bool belowMesh);
  [[noreturn]] void LocateHeaderFailure(const StTag& parent, std::uint64_t start);
  // The dispatch to the tag's decoder, which DecodeTag wraps to place its failures.
  void DecodeTagPayload(StTag& tag);
  void DecodeTagPayloadVersion2(StTag& tag);
  // The decoding of the tag's type, by the cursor placed on it: one switch over the types for
  // both versions, which the records' form tells apart.
  void DecodeByType(StTag& tag);
  // The structural types (structural_tags.cpp).
  void DecodeStringTable(StTag& tag);
  void DecodeString(StTag& tag);
  void DecodeCopyNode(StTag& tag);
  void DecodeCollection(StTag& tag);

  std::uint64_t nextTagStart_ = 0;  // where the tree reader reads the next header
  // The children that the containers being read still count, not yet begun.
  std::uint64_t claimedTags_ = 0;
  bool readsBareRuns_ = false;
  StTag* decodingParent_ = nullptr;
  // The version-2 reader: by record, the tag types that have filled it (bit eType). Every tag
  // of such a type below a mesh writes the same bytes, so the first one read is the record's.
  std::vector<std::uint64_t> typesReadByRecord_;
  bool version2HeaderRead_ = false;
  // Texts taken by table walks and String tags, as the output repeats them.
  CBudget textBudget_;
  CNameIndex stringLookup_;
  CNameIndex nodeLookup_;
  std::vector<std::int32_t> firstOfNodeEntry_;  // by node-table entry, as the index finds it
};

template <typename Take>
void CGameCloth::ReadStringChildren(const StTag& table, Take take) {
  for (const StTag& child : table.Children()) {
    try {
      EnterTagBytesOf(child);
      take(cursor.ReadText(layout::string::kText));
    } catch (...) {
      RethrowAt(child.eType, child.FilePosition());
    }
  }
}

template <typename Take>
void CGameCloth::WalkStringChildren(std::uint32_t count, Take take) {
  std::uint64_t child = cursor.TagStart() + layout::string_children::v1::kFirstChild;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string text(cursor.ImageTextAt(child + layout::string::kText.offset));
    ChargeText(text.size());
    take(std::move(text));
    if (i + 1 == count) {
      break;  // the last child's size leads nowhere
    }
    // A child smaller than its header would keep the walk in place.
    const std::uint32_t childTotalSize =
        cursor.ImageU32At(child + layout::string_children::v1::kChildTotalSize.offset);
    if (childTotalSize < kTagHeaderSize) {
      throw CFormatError("an entry of the table is smaller than a tag's header");
    }
    child += childTotalSize;
  }
}
