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
#include "families/mesh.h"
#include "format/checked.h"
#include "format/console.h"
#include "format/tag.h"

// Lookup of names by their first position in a list, built once after decoding so that the
// encoders' first-match searches cost one hash probe instead of a scan. A name that is one of
// the list's own strings is found by its address: records view the tables' names, so a long
// name that many entries use is hashed once, here, and never again per entry. The list must
// not change while the index is in use (the tables it serves are final before it is built).
class CNameIndex {
 public:
  template <typename List, typename NameOf>
  void Build(const List& list, NameOf nameOf) {
    positions_.clear();
    byAddress_.clear();
    positions_.reserve(list.size());
    byAddress_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string_view name(nameOf(list[i]));
      const auto placed = positions_.try_emplace(name, static_cast<std::int32_t>(i)).first;
      byAddress_.try_emplace(name.data(), StPlaced{placed->second, name.size()});
    }
  }
  // The first position of the name, or -1.
  std::int32_t Find(std::string_view name) const {
    const auto own = byAddress_.find(name.data());
    if (own != byAddress_.end() && own->second.size == name.size()) {
      return own->second.position;
    }
    const auto found = positions_.find(name);
    return found == positions_.end() ? -1 : found->second;
  }

 private:
  // The first position of the text of the list's string at an address, and that string's size.
  struct StPlaced {
    std::int32_t position;
    std::size_t size;
  };
  std::unordered_map<std::string_view, std::int32_t> positions_;
  std::unordered_map<const char*, StPlaced> byAddress_;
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
class CGameCloth final : public CSimObj {
 public:
  CGameCloth(std::span<const std::uint8_t> image, CConsole& consoleRef);
  ~CGameCloth();
  CGameCloth(const CGameCloth&) = delete;
  CGameCloth& operator=(const CGameCloth&) = delete;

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

  // Walks `count` string-carrying children of a table tag, the first at `firstChild`, each next
  // one `sTotalSize` bytes further on, and hands each child's text to `take`.
  template <typename Take>
  void WalkStringChildren(std::uint64_t firstChild, std::uint32_t count, Take take);

  // A new mesh record, owned by the document.
  StSimMesh& CreateMeshRecord();

  // Inside a handler: marks the failure in flight with the tag it happened in (unless an inner
  // frame did) and names the document's tables it indexed, then lets it go on.
  [[noreturn]] void RethrowAt(std::optional<std::uint32_t> tagType, std::uint64_t tagOffset) const;

  // First positions by name in the finished tables, -1 when absent.
  std::int32_t StringIndexOf(std::string_view text) const { return stringLookup.Find(text); }
  std::int32_t NodeIndexOf(std::string_view name) const { return nodeLookup.Find(name); }

  std::uint64_t tagStart = 0;
  std::uint32_t formatVersion = 1;
  // Final once they hold entries: records take views of these strings after the tables are
  // filled, so neither is changed (nor moved) again while the document lives.
  std::vector<std::string> stringTable;
  std::vector<StNode> nodeTable;
  std::vector<StCapsule> collisionRecords;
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
  // Outputs larger than this fail the file; the format's 32-bit sizes are the natural limit.
  std::uint64_t maxOutputBytes = 0xFFFFFFFFu;
  std::vector<std::unique_ptr<StSimMesh>> meshRecords;
  // Set once every header is read: the tree holds a tag that only version-2 files have.
  bool holdsVersion2Tags = false;
  std::uint64_t textBytes =
      0;  // texts taken by table walks and String tags, as the output repeats them
  CNameIndex stringLookup;
  CNameIndex nodeLookup;

 private:
  bool version2TypeRead_ = false;

  void ReadTagHeader(StTag& parent, int depth);
  [[noreturn]] void LocateHeaderFailure(const StTag& parent, std::uint64_t start);
  void DecodeTagPayload(StTag& tag);
  void ChargeText(std::size_t textLength);
  void DecodeStringTable();
  void DecodeFamilyTag(StTag& tag, StSimMesh& mesh);
};

template <typename Take>
void CGameCloth::WalkStringChildren(std::uint64_t firstChild, std::uint32_t count, Take take) {
  std::uint64_t child = firstChild;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string text = cursor.TextAt(child + 16);
    ChargeText(text.size());
    take(std::move(text));
    if (i + 1 == count) {
      break;  // the last child's size leads nowhere
    }
    // A child smaller than its header would keep the walk in place.
    const std::uint32_t childTotalSize = cursor.U32At(child + 8);
    if (childTotalSize < 12) {
      throw CFormatError("a table entry is smaller than its header");
    }
    child += childTotalSize;
  }
}
