#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_source.h"

// The differences between two files' JSON forms, value by value, each at its JSON Pointer into
// the form. Long lists are compared entry by entry as they are described, never held whole.

namespace qvrjson {

// One difference, or the summary of the further ones in an array.
struct StDifference {
  std::string pointer;
  // The value in each file as compact JSON text, none where it has no such member or entry.
  std::optional<std::string> a;
  std::optional<std::string> b;
  bool aCut = false;  // the text was cut at the length asked for, and ends with "…"
  bool bCut = false;
  // For a summary: how many more entries of the array at `pointer` differ.
  std::uint64_t more = 0;
};

// The first differing entries of an array shown, the rest counted.
inline constexpr std::size_t kShownPerArray = 10;

// In document order. Values are cut past `valueLength` characters.
std::vector<StDifference> Differences(const CJsonSource& a, const CJsonSource& b,
                                      std::size_t valueLength);

// One line a difference: "POINTER: A -> B", "(none)" for a missing value, and
// "… and 12,000 more in POINTER" for a summary.
std::string DifferencesText(const std::vector<StDifference>& differences);

// A count with commas between thousands: 12,000.
std::string Thousands(std::uint64_t count);

}  // namespace qvrjson
