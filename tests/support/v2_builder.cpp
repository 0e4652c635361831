/*
 * Builds expected version-2 trees, writes them as bytes and compares them with walked files.
 * TotalSize derives a tag's full length from its payload and children, and both the writing and
 * the comparison use it, while sSize is given by whoever makes the tag.
 */
#include "support/v2_builder.h"

#include <gtest/gtest.h>

#include "format/tag_types.h"

namespace qvrtest {

namespace {

void Emit(const V2& tag, Fields& out) {
  out.U32(tag.type).U32(tag.sSize).U32(TotalSize(tag)).Raw(tag.payload.bytes());
  for (const V2& child : tag.children) {
    Emit(child, out);
  }
}

}  // namespace

std::uint32_t TotalSize(const V2& tag) {
  std::uint32_t total = 12 + static_cast<std::uint32_t>(tag.payload.bytes().size());
  for (const V2& child : tag.children) {
    total += TotalSize(child);
  }
  return total;
}

Bytes BuildV2(const V2& root) {
  Fields out;
  Emit(root, out);
  return out;
}

namespace {

// Zero bytes until header and payload fill whole 16-byte rows.
std::size_t PaddingToRows(std::size_t payload) {
  // A payload of 9 gives 21 bytes and needs 11 more. The outer remainder turns 16 into 0 when the
  // rows are already full.
  return (16 - (12 + payload) % 16) % 16;
}

}  // namespace

V2 V2String(std::string_view text) {
  NamedFields payload = NamedFields().Zeros("zero word", 4).Text("text", text);
  // sSize stays 16 for any text: it covers the header and zero word only.
  return V2{kTagString, 16, payload.Zeros("padding", PaddingToRows(payload.bytes().size()))};
}

V2 V2ColVtx(std::uint32_t readHeaderSize, std::uint32_t wordAt12,
            const std::array<std::uint32_t, 4>& words, const Bytes& lists) {
  // The fields up to +60 end at byte 64, so 16 or 32 zeros complete the fixed part. The lists lie
  // outside sSize.
  const std::uint32_t fixedPart = readHeaderSize == 80 ? 80 : 96;
  NamedFields payload = NamedFields()
                            .U32("word at +12", wordAt12)
                            .Zeros("zeros", 32)
                            .U32("word at +48", words[0])
                            .U32("entry count", words[1])
                            .U32("index count", words[2])
                            .U32("word at +60", words[3])
                            .Zeros("the rest of the fixed part", fixedPart - 64)
                            .Row("entries and indices", lists);
  return V2{kTagColVtx, fixedPart, payload.Zeros("padding", PaddingToRows(payload.bytes().size()))};
}

void ExpectSameTree(const WalkedTag& actual, const V2& expected, const std::string& path) {
  const std::string_view name = TagName(expected.type);
  const std::string here =
      path + "/" + (name.empty() ? std::to_string(expected.type) : std::string(name));
  EXPECT_EQ(actual.type, expected.type) << here;
  EXPECT_EQ(actual.sSize, expected.sSize) << here;
  EXPECT_EQ(actual.sTotalSize, TotalSize(expected)) << here;
  EXPECT_TRUE(SameBytes(Slice(actual.own, 12, actual.own.size() - 12), expected.payload, 12))
      << here;
  // Stops here on a mismatch, since the loop indexes both child lists. The caller still goes on to
  // the next sibling.
  ASSERT_EQ(actual.children.size(), expected.children.size()) << here;
  for (std::size_t i = 0; i < expected.children.size(); ++i) {
    ExpectSameTree(actual.children[i], expected.children[i], here);
  }
}

}  // namespace qvrtest
