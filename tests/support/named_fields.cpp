#include "support/named_fields.h"

#include <algorithm>
#include <cstdio>

namespace qvrtest {

NamedFields::NamedFields(const Bytes& bytes) {
  Append("bytes", bytes);
}

NamedFields::NamedFields(const Fields& fields) : NamedFields(fields.bytes()) {}

NamedFields& NamedFields::Append(std::string_view name, const Bytes& bytes) {
  if (!bytes.empty()) {
    fields_.push_back(Named{bytes_.size(), bytes.size(), std::string(name)});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  return *this;
}

NamedFields& NamedFields::Header(std::uint32_t type, std::uint32_t sSize,
                                 std::uint32_t sTotalSize) {
  return U32("eType", type).U32("sSize", sSize).U32("sTotalSize", sTotalSize);
}

NamedFields& NamedFields::U8(std::string_view name, std::uint8_t value) {
  return Append(name, Fields().U8(value));
}

NamedFields& NamedFields::U16(std::string_view name, std::uint16_t value) {
  return Append(name, Fields().U16(value));
}

NamedFields& NamedFields::U32(std::string_view name, std::uint32_t value) {
  return Append(name, Fields().U32(value));
}

NamedFields& NamedFields::I32(std::string_view name, std::int32_t value) {
  return Append(name, Fields().I32(value));
}

NamedFields& NamedFields::F32(std::string_view name, float value) {
  return Append(name, Fields().F32(value));
}

NamedFields& NamedFields::F32Bits(std::string_view name, std::uint32_t bits) {
  return Append(name, Fields().F32Bits(bits));
}

NamedFields& NamedFields::Vec4(std::string_view name, const Vec4Bits& bits) {
  return Append(name, Fields().Vec4(bits));
}

NamedFields& NamedFields::Zeros(std::string_view name, std::size_t count) {
  return Append(name, Bytes(count, 0));
}

NamedFields& NamedFields::Text(std::string_view name, std::string_view text) {
  return Append(name, Fields().Text(text));
}

NamedFields& NamedFields::Row(std::string_view name, const Bytes& bytes) {
  return Append(name, bytes);
}

std::string NamedFields::FieldAt(std::size_t offset, std::size_t base) const {
  for (const Named& field : fields_) {
    if (offset >= field.start && offset < field.start + field.length) {
      return field.name + " (+" + std::to_string(base + field.start) + ", " +
             std::to_string(field.length) + " bytes)";
    }
  }
  return "";
}

namespace {

// Up to eight bytes from `offset`, in hex.
std::string HexAt(const Bytes& bytes, std::size_t offset) {
  std::string text;
  for (std::size_t i = offset; i < std::min(bytes.size(), offset + 8); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    text += hex;
  }
  return text.empty() ? "(nothing)" : text;
}

}  // namespace

::testing::AssertionResult SameBytes(const Bytes& actual, const NamedFields& expected,
                                     std::size_t base) {
  const Bytes& wanted = expected.bytes();
  const auto [differs, unused] =
      std::mismatch(actual.begin(), actual.end(), wanted.begin(), wanted.end());
  const std::size_t at = static_cast<std::size_t>(differs - actual.begin());
  if (actual.size() == wanted.size() && at == actual.size()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actual.size() << " bytes where " << wanted.size() << " are expected; ";
  failure << "the first difference at +" << base + at;
  const std::string field = expected.FieldAt(at, base);
  if (!field.empty()) {
    failure << ", in " << field;
  }
  return failure << ": " << HexAt(actual, at) << "instead of " << HexAt(wanted, at);
}

}  // namespace qvrtest
