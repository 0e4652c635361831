#include "support/lookups.h"

namespace qvrtest {
namespace {

template <typename List, typename Matches>
std::int32_t FirstMatch(const List& list, Matches matches) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (matches(list[i])) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

}  // namespace

std::int32_t FindStringIndex(std::string_view text, const std::vector<std::string>& list) {
  return FirstMatch(list, [&](const std::string& entry) { return entry == text; });
}

std::int32_t FindRecordIndexByName(std::string_view name, const std::vector<StNode>& list) {
  return FirstMatch(list, [&](const StNode& entry) { return entry.name == name; });
}

std::int32_t FindNodeIndexExact(const StLineNode& node, const std::vector<StLineNode>& list) {
  return FirstMatch(list, [&](const StLineNode& entry) {
    return entry.name == node.name && Vec4FloatEqual(entry.coords, node.coords);
  });
}

}  // namespace qvrtest
