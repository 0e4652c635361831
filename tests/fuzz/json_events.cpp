/*
 * Replays a parsed JSON document as calls on an event builder, depth first and in document order.
 * With rows enabled, an array is first tried as one packed table of numbers; if its shape, its
 * values or the builder rule that out, the same array is replayed entry by entry. The producer
 * owns the bytes of accepted tables, so it must outlive the encoding of the document.
 */
#include "json_events.h"

#include <cstring>
#include <optional>
#include <string>

#include "json/json_values.h"

namespace qvrfuzz {

namespace {

// A number's bits as a float, as the builder reads its text; none beyond a float's range.
std::optional<F32Bits> FloatBits(const nlohmann::ordered_json& value) {
  if (value.is_number_float()) {
    return qvrjson::F32FromNumberText(value.dump());
  }
  if (value.is_number_unsigned()) {
    return qvrjson::F32FromUnsigned(value.get<std::uint64_t>());
  }
  // Integers held as signed are left, as GivenAsRows lets only numbers through.
  return qvrjson::F32FromInteger(value.get<std::int64_t>());
}

}  // namespace

void CEventProducer::Give(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      events_.BeginObject();
      for (const auto& [key, member] : value.items()) {
        events_.Key(key);
        Give(member);
      }
      events_.EndObject();
      return;
    case nlohmann::json::value_t::array:
      // A refused outer list is still descended into, and its inner lists are tried on their own:
      // [[1,2],[3]] fails for its unequal widths, then [1,2] and [3] are each offered as rows.
      if (rows_ && GivenAsRows(value)) {
        ++taken;
        return;
      }
      events_.BeginArray();
      for (const auto& entry : value) {
        Give(entry);
      }
      events_.EndArray();
      return;
    case nlohmann::json::value_t::string:
      events_.String(value.get<std::string>());
      return;
    case nlohmann::json::value_t::boolean:
      events_.Bool(value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
      events_.Signed(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      events_.Unsigned(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      events_.Number(value.dump());
      return;
    default:
      events_.Null();
  }
}

bool CEventProducer::GivenAsRows(const nlohmann::ordered_json& list) {
  if (list.empty()) {
    return false;
  }
  const bool arrays = list.front().is_array();
  // The first entry sets the shape that the others must match; a plain number counts as a row of
  // one column.
  const std::size_t columns = arrays ? list.front().size() : 1;
  if (columns == 0) {
    return false;
  }
  // A column of floats where any of its values is one; integers of 64 bits elsewhere.
  std::vector<bool> floats(columns, false);
  for (const auto& entry : list) {
    if (entry.is_array() != arrays || (arrays && entry.size() != columns)) {
      return false;
    }
    for (std::size_t c = 0; c < columns; ++c) {
      const auto& value = arrays ? entry[c] : entry;
      // An unsigned value above INT64_MAX would turn negative in a signed column, so it sends the
      // whole list back to single events.
      if (!value.is_number() ||
          (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
        return false;
      }
      floats[c] = floats[c] || value.is_number_float();
    }
  }
  std::vector<qvrjson::StRowField> fields;
  std::uint32_t rowBytes = 0;
  // For [[1,2.5],[3,4]], column 0 takes 8 bytes at offset 0 and column 1 takes 4 at offset 8,
  // giving rows of 12 bytes; the 4 is stored as a float.
  for (std::size_t c = 0; c < columns; ++c) {
    fields.push_back({floats[c] ? qvrjson::StRowField::EKind::kFloat
                                : qvrjson::StRowField::EKind::kSigned,
                      static_cast<std::uint8_t>(floats[c] ? 4 : 8), rowBytes});
    rowBytes += floats[c] ? 4 : 8;
  }
  std::vector<std::uint8_t> bytes(list.size() * rowBytes);
  for (std::size_t r = 0; r < list.size(); ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const auto& value = arrays ? list[r][c] : list[r];
      // Rows have no padding, so an integer after a float starts at offset 4; memcpy copes with
      // the missing alignment.
      std::uint8_t* at = bytes.data() + r * rowBytes + fields[c].offset;
      if (floats[c]) {
        const std::optional<F32Bits> bits = FloatBits(value);
        if (!bits.has_value()) {
          return false;  // beyond a float: refused value by value
        }
        std::memcpy(at, &*bits, 4);
      } else {
        const auto integer = value.get<std::int64_t>();
        std::memcpy(at, &integer, 8);
      }
    }
  }
  if (!events_.Rows(bytes.data(), list.size(), rowBytes, fields, arrays, true)) {
    return false;
  }
  kept_.push_back(std::move(bytes));  // the vector's bytes stay where they are
  return true;
}

}  // namespace qvrfuzz
