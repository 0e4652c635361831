/*
 * Turns a tree of Tag values into the bytes of a version-1 file. The builder functions fill
 * payloads through Fields and nest tags, and BuildFile passes the root to Emit, which writes each
 * header from the sizes of what lies below it. Overrides on a tag replace single header words
 * without changing the rest, which is how malformed files are made.
 */
#include "support/tag_builder.h"

#include <stdexcept>

#include "format/tag_types.h"

namespace qvrtest {

namespace {

// The container types, spelled out here rather than read from the converter's registry, so that
// a fault in the registry cannot hide in the files the tests build.
bool IsContainer(std::uint32_t type) {
  switch (type) {
    case kTagCols:
    case kTagColPack:
    case kTagSimMesh:
    case kTagAssignSubObj:
    case kTagStacks:
    case kTagRcn:
    case kTagStrTbl:
    case kTagNodeTbl:
    case kTagSimLine:
    case kTagPattern:
    case kTagColIdTbl:
    case kTagCollection:
      return true;
    default:
      return false;
  }
}

// Writes the low byte first whatever the host's byte order: 0x00010000 becomes 00 00 01 00.
void PutU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void Emit(const Tag& tag, bool isRoot, Bytes& out) {
  // The root is told by its position, since IsContainer does not list its type. The fourth word is
  // the child count.
  const bool fourWords = isRoot || IsContainer(tag.type);
  const std::uint32_t headerSize = fourWords ? 16 : 12;
  const std::uint32_t ownSize = headerSize + static_cast<std::uint32_t>(tag.payload.size());

  // Children go to a buffer of their own, because the total size is written before them and needs
  // their length.
  Bytes children;
  for (const Tag& child : tag.children) {
    Emit(child, false, children);
  }
  // The total below uses ownSize, not this value, so overriding the size leaves the total as
  // computed.
  const std::uint32_t size = tag.sizeOverride.value_or(ownSize);
  const std::uint32_t total =
      tag.totalSizeOverride.value_or(ownSize + static_cast<std::uint32_t>(children.size()));

  PutU32(out, tag.type);
  PutU32(out, size);
  PutU32(out, total);
  if (fourWords) {
    PutU32(out, tag.countOverride.value_or(static_cast<std::uint32_t>(tag.children.size())));
  }
  out.insert(out.end(), tag.payload.begin(), tag.payload.end());
  out.insert(out.end(), children.begin(), children.end());
}

}  // namespace

Fields& Fields::U8(std::uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

Fields& Fields::U16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

Fields& Fields::U32(std::uint32_t value) {
  PutU32(bytes_, value);
  return *this;
}

Fields& Fields::Text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

Fields& Fields::Zeros(std::size_t count) {
  bytes_.resize(bytes_.size() + count);
  return *this;
}

Fields& Fields::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Tag MakeTag(std::uint32_t type, Bytes payload, std::vector<Tag> children) {
  Tag tag;
  tag.type = type;
  tag.payload = std::move(payload);
  tag.children = std::move(children);
  return tag;
}

Tag Root(std::vector<Tag> children) {
  return MakeTag(kTagRoot, Fields().U32(0x00010000).Zeros(12), std::move(children));
}

Tag StringTag(std::string_view text) {
  Fields payload;
  payload.U32(0).Text(text);
  // Fills the tag to a multiple of 16: "cape" takes 12 + 4 + 5 = 21 bytes, so 11 zeros bring it to
  // 32.
  while ((12 + payload.bytes().size()) % 16 != 0) {
    payload.U8(0);
  }
  return MakeTag(kTagString, payload);
}

Tag StrTbl(const std::vector<std::string>& texts) {
  std::vector<Tag> strings;
  for (const std::string& text : texts) {
    strings.push_back(StringTag(text));
  }
  // The 16-byte header and these 16 bytes put the first child at +32. The count stands both here
  // and in the header.
  return MakeTag(kTagStrTbl, Fields().U32(static_cast<std::uint32_t>(texts.size())).Zeros(12),
                 std::move(strings));
}

Tag StrTbl(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> copies;
  for (std::string_view text : texts) {
    copies.emplace_back(text);
  }
  return StrTbl(copies);
}

Tag NodeTbl(const std::vector<std::string>& names) {
  std::vector<Tag> nodes;
  for (const std::string& name : names) {
    nodes.push_back(StringTag(name));
  }
  return MakeTag(kTagNodeTbl, Fields().U32(static_cast<std::uint32_t>(names.size())).Zeros(12),
                 std::move(nodes));
}

Tag TableHolding(Tag table, Tag inner) {
  table.children.push_back(std::move(inner));
  // Rebuilds the payload after the child is added, so its count agrees with the header's. Padding
  // put on the table earlier is lost.
  table.payload = Fields().U32(static_cast<std::uint32_t>(table.children.size())).Zeros(12);
  return table;
}

Bytes BuildFile(const Tag& root) {
  Bytes out;
  Emit(root, true, out);
  return out;
}

std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) {
    throw std::out_of_range("ReadU32 beyond the bytes");
  }
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
  // reach a sign bit.
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
  if (offset + length > bytes.size()) {
    throw std::out_of_range("Slice beyond the bytes");
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

Bytes DeepNestingFile(int depth) {
  Bytes file = BuildFile(Root());
  // Offset 12 is the low byte of the count.
  file[12] = depth > 0 ? 1 : 0;  // the root's child count
  for (int i = 0; i < depth; ++i) {
    const bool deepest = i + 1 == depth;
    // Nesting lies in the counts alone, as each level is a bare 16-byte header. Depth 3 gives
    // counts 1, 1, 1, 0 from the root down and 32 + 48 = 80 bytes.
    const Bytes level = Fields().U32(kTagCols).U32(16).U32(16).U32(deepest ? 0 : 1);
    file.insert(file.end(), level.begin(), level.end());
  }
  return file;
}

}  // namespace qvrtest
