#include "support/v2_walker.h"

#include <stdexcept>

#include "format/tag_types.h"

namespace qvrtest {

namespace {

WalkedTag WalkAt(const Bytes& file, std::size_t offset, int depth) {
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
  const bool counted = tag.type == 0 || IsContainerType(tag.type);
  const std::uint32_t count = counted ? ReadU32(file, offset + 12) : 0;
  if (count == 0) {
    tag.own = Slice(file, offset, tag.sTotalSize);
    return tag;
  }
  if (tag.sSize < 16 || tag.sSize > tag.sTotalSize) {
    throw std::runtime_error("container at " + std::to_string(offset) + " has a bad sSize");
  }
  tag.own = Slice(file, offset, tag.sSize);
  std::size_t child = offset + tag.sSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    tag.children.push_back(WalkAt(file, child, depth + 1));
    child += tag.children.back().sTotalSize;
  }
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

}  // namespace qvrtest
