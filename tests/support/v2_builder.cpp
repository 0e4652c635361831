#include "support/v2_builder.h"

#include <gtest/gtest.h>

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
void PadToRows(Fields& payload) {
  while ((12 + payload.bytes().size()) % 16 != 0) {
    payload.U8(0);
  }
}

}  // namespace

V2 V2String(std::string_view text) {
  Fields payload;
  payload.Zeros(4).Text(text);
  PadToRows(payload);
  return V2{24, 16, payload};
}

V2 V2ColVtx(std::uint32_t readHeaderSize, std::uint32_t wordAt12,
            const std::array<std::uint32_t, 4>& words, const Bytes& lists) {
  const std::uint32_t fixedPart = readHeaderSize == 80 ? 80 : 96;
  Fields payload;
  payload.U32(wordAt12).Zeros(32);
  for (const std::uint32_t word : words) {
    payload.U32(word);
  }
  payload.Zeros(fixedPart - 64).Raw(lists);
  PadToRows(payload);
  return V2{18, fixedPart, payload};
}

void ExpectSameTree(const WalkedTag& actual, const V2& expected, const std::string& path) {
  const std::string here = path + "/" + std::to_string(expected.type);
  EXPECT_EQ(actual.type, expected.type) << here;
  EXPECT_EQ(actual.sSize, expected.sSize) << here;
  EXPECT_EQ(actual.sTotalSize, TotalSize(expected)) << here;
  EXPECT_TRUE(SameBytes(Slice(actual.own, 12, actual.own.size() - 12), expected.payload, 12))
      << here;
  ASSERT_EQ(actual.children.size(), expected.children.size()) << here;
  for (std::size_t i = 0; i < expected.children.size(); ++i) {
    ExpectSameTree(actual.children[i], expected.children[i], here);
  }
}

}  // namespace qvrtest
