#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/tag_builder.h"

// Test support: expected bytes as a table of named fields. Each value is appended with the name
// of the field it fills, so that an expectation reads as the layout it expects, and a difference
// names the field it lies in. The names are the tests' own words, not the converter's.
namespace qvrtest {

class NamedFields {
 public:
  NamedFields() = default;
  // Bytes without names of their own, as one field.
  NamedFields(const Bytes& bytes);    // NOLINT: expectations read best without casts
  NamedFields(const Fields& fields);  // NOLINT

  // A version-2 header: eType, sSize, sTotalSize.
  NamedFields& Header(std::uint32_t type, std::uint32_t sSize, std::uint32_t sTotalSize);

  NamedFields& U8(std::string_view name, std::uint8_t value);
  NamedFields& U16(std::string_view name, std::uint16_t value);
  NamedFields& U32(std::string_view name, std::uint32_t value);
  NamedFields& I32(std::string_view name, std::int32_t value);
  NamedFields& F32(std::string_view name, float value);
  NamedFields& F32Bits(std::string_view name, std::uint32_t bits);
  NamedFields& Vec4(std::string_view name, const Vec4Bits& bits);
  NamedFields& Zeros(std::string_view name, std::size_t count);
  NamedFields& Text(std::string_view name, std::string_view text);  // the bytes and one 0x00
  // Several values under one name: an entry, or a run of entries, written compactly.
  NamedFields& Row(std::string_view name, const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }
  operator Bytes() const { return bytes_; }  // NOLINT

  // The field that holds the byte at `offset`, as "name (+start, length bytes)" with the start
  // counted from `base`, or "" past the end.
  std::string FieldAt(std::size_t offset, std::size_t base = 0) const;

 private:
  struct Named {
    std::size_t start;
    std::size_t length;
    std::string name;
  };
  NamedFields& Append(std::string_view name, const Bytes& bytes);

  Bytes bytes_;
  std::vector<Named> fields_;
};

// Whether the bytes are the expected ones; when not, where the first difference lies, in which
// field, and both values there. `base` is the offset of the first byte within its tag, as the
// message counts offsets.
::testing::AssertionResult SameBytes(const Bytes& actual, const NamedFields& expected,
                                     std::size_t base = 0);

}  // namespace qvrtest
