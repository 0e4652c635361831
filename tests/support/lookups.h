#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/records.h"

// Test support: plain first-match scans, the reference that the converter's indexes must agree
// with. Each returns the lowest matching position, or -1.
namespace qvrtest {

// Entries equal to the text byte for byte.
std::int32_t FindStringIndex(std::string_view text, const std::vector<std::string>& list);
// Nodes whose name equals the name byte for byte.
std::int32_t FindRecordIndexByName(std::string_view name, const std::vector<StNode>& list);
// Line nodes with the same name and coordinates equal as floats.
std::int32_t FindNodeIndexExact(const StLineNode& node, const std::vector<StLineNode>& list);

}  // namespace qvrtest
