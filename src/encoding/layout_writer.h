#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "document/file_entries.h"
#include "encoding/encoded_tag.h"
#include "encoding/output_stream.h"
#include "encoding/payload.h"
#include "format/layout_decl.h"

// Stores a value of a declared field at `at`, little-endian, in the field's width.
inline void StoreScalar(std::uint8_t* at, EScalar scalar, std::uint32_t value) {
  switch (ScalarSize(scalar)) {
    case 1:
      at[0] = static_cast<std::uint8_t>(value);
      return;
    case 2:
      at[0] = static_cast<std::uint8_t>(value);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      return;
    default:
      COutputStream::StoreU32(at, value);
      return;
  }
}

// Appends one entry of a declared list: each field's value, in the order of the declaration's
// fields, at the field's offset; the bytes no field names are zero.
template <typename Sink, std::size_t N>
inline void AppendEntry(Sink& payload, const StEntry& entry, const std::uint32_t (&values)[N]) {
  std::uint8_t bytes[kMostEntryBytes] = {};
  if (entry.fields.size() != N || entry.size > kMostEntryBytes) {
    throw std::logic_error("an entry written with other fields than its declaration's");
  }
  for (std::size_t i = 0; i < N; ++i) {
    StoreScalar(bytes + entry.fields[i].offset, entry.fields[i].scalar, values[i]);
  }
  AppendRaw(payload, bytes, entry.size);
}

// Writes a tag's version-2 payload by its declared layout: the values of its fields, in any order,
// then the fixed part as the declaration lays it out (each field at its offset, its constant where
// it has one, zero bytes between, up to the fixed part's end, which becomes the tag's sSize), then
// its lists, then the padding. A field the declaration holds but the encoder did not give, or one
// it gives that the declaration lacks, is a fault of the encoder and fails the write.
class CLayoutWriter {
 public:
  CLayoutWriter(StEncodedTag& node, const StLayout& layout) : node_(node), layout_(layout) {}
  template <std::size_t F, std::size_t L>
  CLayoutWriter(StEncodedTag& node, const StLayoutOf<F, L>& layout)
      : CLayoutWriter(node, layout.View()) {}

  template <typename T, EScalar S>
  CLayoutWriter& Set(const StField<T, S>& field, T value) {
    const std::size_t index = IndexOf(field.offset, field.name);
    values_[index] = static_cast<std::uint32_t>(value);
    set_ |= std::uint32_t{1} << index;
    return *this;
  }
  // The count field of a list.
  CLayoutWriter& Count(const StList& list, std::uint64_t count) {
    return Set(list.count, static_cast<std::uint32_t>(count));
  }

  // The fixed part, assembled whole and appended at once.
  void WriteFixedPart() {
    const std::uint32_t end = layout_.fixedPart;
    if (end < kTagHeaderSize || end > kMostFixedPart || node_.payload.size() != 0) {
      throw std::logic_error("a fixed part written where its layout has none");
    }
    const std::size_t length = end - kTagHeaderSize;
    std::uint8_t bytes[kMostFixedPart];
    std::memset(bytes, 0, length);
    std::uint32_t constants = 0;
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const StFieldInfo& field = layout_.fields[i];
      if (field.hasConstant) {
        constants |= std::uint32_t{1} << i;
      }
      StoreScalar(bytes + (field.offset - kTagHeaderSize), field.scalar,
                  field.hasConstant ? field.constant : values_[i]);
    }
    // Every field given but the constants, which are the layout's own.
    const std::uint32_t all = (std::uint32_t{1} << layout_.fields.size()) - 1;
    if ((set_ | constants) != all || (set_ & constants) != 0) {
      ThrowUnwritten(constants);
    }
    AppendRaw(node_.payload, bytes, length);
    node_.sSize = end;
  }
  // The fixed part, the entries of each list as they stand, in the declaration's order, and the
  // padding: the whole payload of a layout whose lists pass through unchanged. The lists' count
  // fields take their sizes.
  template <typename... Entries>
  void Write(const Entries&... lists) {
    static_assert(sizeof...(Entries) <= 4);
    if (sizeof...(Entries) != layout_.lists.size()) {
      throw std::logic_error("a layout's lists written in part");
    }
    std::size_t list = 0;
    ((CountIfCounted(*layout_.lists[list++], lists.size())), ...);
    WriteFixedPart();
    (AppendEntries(node_.payload, lists), ...);
    PadPayload(node_);
  }

 private:
  // A field is the declaration's when it stands at the declared offset under the declared name
  // (nearly always the very text the declaration holds, which an optimised build keeps once).
  std::size_t IndexOf(std::uint32_t offset, const char* name) const {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const StFieldInfo& field = layout_.fields[i];
      if (field.offset == offset && (field.name == name || std::strcmp(field.name, name) == 0)) {
        return i;
      }
    }
    throw std::logic_error("a field written that its layout does not hold");
  }
  [[noreturn]] void ThrowUnwritten(std::uint32_t constants) const {
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const bool given = (set_ >> i & 1u) != 0;
      if (given == ((constants >> i & 1u) != 0)) {
        throw std::logic_error(std::string("the field \"") + layout_.fields[i].name +
                               (given ? "\" holds a constant" : "\" was not written"));
      }
    }
    throw std::logic_error("a fixed part written in part");
  }
  void CountIfCounted(const StList& list, std::uint64_t count) {
    if (list.Counted()) {
      Count(list, count);
    }
  }

  StEncodedTag& node_;
  StLayout layout_;
  std::array<std::uint32_t, kMostLayoutFields> values_{};
  std::uint32_t set_ = 0;
};
