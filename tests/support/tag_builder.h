#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Test support: version-1 cloth files assembled from a tree of tags, with the header words
// computed by the container rules.
namespace qvrtest {

using Bytes = std::vector<std::uint8_t>;

// A float as a file holds it: its 32-bit pattern. Fixture fields that tests fill with NaN
// payloads or -0.0 hold patterns; FloatBits makes one from a float.
constexpr std::uint32_t FloatBits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}
using Vec4Bits = std::array<std::uint32_t, 4>;  // x, y, z, w
constexpr Vec4Bits FloatVec(float x, float y, float z, float w) {
  return {FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w)};
}

// Little-endian payload bytes, appended value by value.
class Fields {
 public:
  Fields& U8(std::uint8_t value);
  Fields& U16(std::uint16_t value);
  Fields& U32(std::uint32_t value);
  Fields& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  Fields& F32(float value) { return U32(std::bit_cast<std::uint32_t>(value)); }
  Fields& F32Bits(std::uint32_t bits) { return U32(bits); }
  Fields& Vec4(float x, float y, float z, float w) { return F32(x).F32(y).F32(z).F32(w); }
  Fields& Vec4(const Vec4Bits& bits) { return U32(bits[0]).U32(bits[1]).U32(bits[2]).U32(bits[3]); }
  Fields& Text(std::string_view text);  // the bytes and one 0x00
  Fields& Zeros(std::size_t count);
  Fields& Raw(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }
  operator Bytes() const { return bytes_; }  // NOLINT: builders read best without casts

 private:
  Bytes bytes_;
};

// One tag of a version-1 file. `payload` is what follows the header: after the three header
// words, or after the child count for the root and the container types.
struct Tag {
  std::uint32_t type = 0;
  Bytes payload;
  std::vector<Tag> children;
  // Header words that a malformed fixture sets by hand instead of computing them.
  std::optional<std::uint32_t> sizeOverride;
  std::optional<std::uint32_t> totalSizeOverride;
  std::optional<std::uint32_t> countOverride;

  Tag& Size(std::uint32_t value) {
    sizeOverride = value;
    return *this;
  }
  Tag& TotalSize(std::uint32_t value) {
    totalSizeOverride = value;
    return *this;
  }
  Tag& Count(std::uint32_t value) {
    countOverride = value;
    return *this;
  }
  // Bytes after the fields a builder wrote, which decoding does not read.
  Tag& Pad(std::size_t zeros) {
    payload.resize(payload.size() + zeros);
    return *this;
  }
  Tag& Append(const Bytes& bytes) {
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return *this;
  }
};

Tag MakeTag(std::uint32_t type, Bytes payload = {}, std::vector<Tag> children = {});

// Root with its own 16 bytes of payload (so its children begin at 32), as real files have it.
Tag Root(std::vector<Tag> children = {});
// A string-carrying child: its text at +16.
Tag StringTag(std::string_view text);
// The string table: its first String child at +32, as the reader expects.
Tag StrTbl(std::initializer_list<std::string_view> texts);
Tag StrTbl(const std::vector<std::string>& texts);
// The node table: +16 the node count, String children with the names.
Tag NodeTbl(const std::vector<std::string>& names);
// A string or node table with one more child, counted among its entries: a table tag of the
// other kind, say.
Tag TableHolding(Tag table, Tag inner);

// The whole file, tags in pre-order.
Bytes BuildFile(const Tag& root);

// A root over `depth` levels of Cols, each holding the next and the deepest one empty. Built
// straight into bytes, so that no recursion of the builder's own limits the depth.
Bytes DeepNestingFile(int depth);

// Byte-level helpers for assertions.
std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset);
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length);

}  // namespace qvrtest
