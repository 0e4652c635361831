#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/inspect.h"
#include "document/tag.h"

// A file's tag tree as the page fetches it: in parts, a tag's children a page at a time, so that a
// tree of millions of tags is never turned into text or elements whole; a String tag with its
// text, and a tag's own bytes a part at a time for the hex view. Tags are named by their
// place in pre-order, which the same file always gives again: a tree dropped to free memory and
// inspected anew keeps the names the page holds.

struct StTreeNode {
  std::uint32_t id = 0;
  std::uint64_t offset = 0;
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::optional<std::uint32_t> childCount;  // the header's count, for the root and containers
  std::uint32_t children = 0;               // the children read
  std::optional<std::string> text;          // a String tag's text, as far as its tag holds it
  bool textCut = false;                     // the text goes on past what `text` holds
};

// A String tag's text shown in a tree is cut after this many bytes.
inline constexpr std::size_t kTreeTextBytes = 200;

class CTreeView {
 public:
  explicit CTreeView(StInspection inspection);

  const StInspection& Inspection() const { return inspection_; }
  // The tags read; 0 when not even the root's header was.
  std::uint32_t TagCount() const { return static_cast<std::uint32_t>(tags_.size()); }
  // The tag of an id below TagCount().
  StTreeNode Node(std::uint32_t id) const;
  // Up to `count` children of a tag, from its child `first` on; none for an unknown id.
  std::vector<StTreeNode> Children(std::uint32_t id, std::uint32_t first,
                                   std::uint32_t count) const;
  // The bytes of a tag's own part (its header and payload, up to its first child or its total
  // size, as far as the file holds them): `count` from byte `first` on, fewer at its end, none
  // for an unknown id.
  std::span<const std::uint8_t> OwnBytes(std::uint32_t id, std::uint64_t first,
                                         std::uint64_t count) const;
  // How many bytes of its own part a tag has in the file.
  std::uint64_t OwnSize(std::uint32_t id) const;
  // Up to `count` entries of the string table (or the node table), from entry `first` on; none
  // where the file has no such table or it does not decode.
  std::vector<std::string> TableEntries(bool nodes, std::uint64_t first, std::uint64_t count) const;
  std::uint64_t TableSize(bool nodes) const;

 private:
  StInspection inspection_;
  std::vector<const StTag*> tags_;           // in pre-order: a tag's id is its place here
  std::vector<std::uint32_t> subtreeSizes_;  // the tags of each one's subtree, itself included
};
