/*
 * Parses version-2 bytes into a tree of WalkedTag and derives views and damaged copies from it.
 * WalkV2 starts WalkAt at offset 0, and the recursion checks each tag's sizes before slicing its
 * bytes. The remaining functions work on that tree, or on raw bytes with the offsets it records.
 */
#include "support/v2_walker.h"

#include <algorithm>
#include <stdexcept>

#include "format/tag_types.h"

namespace qvrtest {

namespace {

WalkedTag WalkAt(const Bytes& file, std::size_t offset, int depth) {
  // Bounds the recursion, so a deeply nested file ends in an exception and not a stack overflow.
  if (depth > 1000) {
    throw std::runtime_error("nesting too deep");
  }
  WalkedTag tag;
  tag.offset = offset;
  tag.type = ReadU32(file, offset);
  tag.sSize = ReadU32(file, offset + 4);
  tag.sTotalSize = ReadU32(file, offset + 8);
  if (tag.sTotalSize < 12 || offset + tag.sTotalSize > file.size()) {
    throw std::runtime_error("tag at " + std::to_string(offset) + " reaches beyond the file");
  }
  // In other tags the word at +12 is payload, so reading it as a count would invent children.
  const bool counted = tag.type == 0 || IsContainerType(tag.type);
  const std::uint32_t count = counted ? ReadU32(file, offset + 12) : 0;
  // Without children the tag owns its whole span, even past sSize, as a String does with its text.
  if (count == 0) {
    tag.own = Slice(file, offset, tag.sTotalSize);
    return tag;
  }
  // Children start at sSize, which must leave room for the four header words.
  if (tag.sSize < 16 || tag.sSize > tag.sTotalSize) {
    throw std::runtime_error("container at " + std::to_string(offset) + " has a bad sSize");
  }
  tag.own = Slice(file, offset, tag.sSize);
  std::size_t child = offset + tag.sSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    tag.children.push_back(WalkAt(file, child, depth + 1));
    child += tag.children.back().sTotalSize;
  }
  // Each child moved the position by its own total, so the last must end where the parent does.
  if (child != offset + tag.sTotalSize) {
    throw std::runtime_error("container at " + std::to_string(offset) +
                             ": sTotalSize is not the span of its children");
  }
  return tag;
}

}  // namespace

WalkedTag WalkV2(const Bytes& file) {
  WalkedTag root = WalkAt(file, 0, 0);
  if (root.sTotalSize != file.size()) {
    throw std::runtime_error("the file is not as long as the root's sTotalSize");
  }
  return root;
}

std::string Shape(const WalkedTag& tag) {
  std::string name(TagName(tag.type));
  if (name.empty()) {
    name = "#" + std::to_string(tag.type);
  }
  if (tag.children.empty()) {
    return name;
  }
  name += "(";
  for (std::size_t i = 0; i < tag.children.size(); ++i) {
    name += (i == 0 ? "" : ",") + Shape(tag.children[i]);
  }
  return name + ")";
}

std::vector<WalkedTag> MeshCollectionChildren(const Bytes& file) {
  const WalkedTag root = WalkV2(file);
  for (const WalkedTag& child : root.children) {
    if (child.type == kTagSimMesh) {
      // Returns copies, as root ends with this function. A mesh without children makes at(0)
      // throw.
      return child.children.at(0).children;
    }
  }
  throw std::runtime_error("no SimMesh among the root's children");
}

void Flatten(const WalkedTag& tag, std::vector<const WalkedTag*>& tags) {
  tags.push_back(&tag);
  for (const WalkedTag& child : tag.children) {
    Flatten(child, tags);
  }
}

std::vector<const WalkedTag*> TagsOfType(const WalkedTag& root, std::uint32_t type) {
  // The pointers lead into root, which must outlive the result.
  std::vector<const WalkedTag*> tags;
  Flatten(root, tags);
  std::erase_if(tags, [type](const WalkedTag* tag) { return tag->type != type; });
  return tags;
}

Bytes WithWord(Bytes bytes, std::size_t offset, std::uint32_t value) {
  // A word that crosses the end is set only in part, and the length never changes.
  for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

std::vector<Bytes> Version2Mutations(const Bytes& file) {
  std::vector<const WalkedTag*> tags;
  const WalkedTag root = WalkV2(file);
  Flatten(root, tags);
  std::vector<Bytes> mutated;
  for (const WalkedTag* tag : tags) {
    // A cut at 8 falls inside the 12-byte header. In a short tag the later cuts land in what
    // follows it.
    for (std::size_t cut : {8, 16, 36}) {
      if (tag->offset + cut < file.size()) {
        mutated.emplace_back(file.begin(),
                             file.begin() + static_cast<std::ptrdiff_t>(tag->offset + cut));
      }
    }
    // Starts at 4 to leave the type alone. A tag with 36 or more own bytes has eight words
    // changed, giving 16 files.
    for (std::size_t word = 4; word < std::min<std::size_t>(tag->own.size(), 36); word += 4) {
      for (std::uint32_t value : {0u, 0xFFFFFFFFu}) {
        mutated.push_back(WithWord(file, tag->offset + word, value));
      }
    }
  }
  return mutated;
}

}  // namespace qvrtest
