#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

// Lookup of names by their first position in a list, built once its list is filled, so that the
// encoders' first-match searches cost one hash probe instead of a scan. A name that is one of
// the list's own strings is found by its address: records view the tables' names, so a long
// name that many entries use is hashed once, here, and never again per entry. The list must
// not change while the index is in use (the tables it serves are final before it is built).
class CNameIndex {
 public:
  template <typename List, typename NameOf>
  void Build(const List& list, NameOf nameOf) {
    positions_.clear();
    byAddress_.clear();
    positions_.reserve(list.size());
    byAddress_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string_view name(nameOf(list[i]));
      const auto placed = positions_.try_emplace(name, static_cast<std::int32_t>(i)).first;
      if (name.size() <= kMostPlacedSize) {
        byAddress_.try_emplace(name.data(),
                               StPlaced{placed->second, static_cast<std::uint32_t>(name.size())});
      }
    }
  }
  // The first position of the name, or -1.
  std::int32_t Find(std::string_view name) const {
    const auto own = byAddress_.find(name.data());
    if (own != byAddress_.end() && own->second.size == name.size()) {
      return own->second.position;
    }
    const auto found = positions_.find(name);
    return found == positions_.end() ? -1 : found->second;
  }

 private:
  // The first position of the text of the list's string at an address, and that string's size.
  // Two words, as a table may hold many names; a longer name is found by its text alone.
  static constexpr std::size_t kMostPlacedSize = 0xFFFFFFFFu;
  struct StPlaced {
    std::int32_t position;
    std::uint32_t size;
  };
  std::unordered_map<std::string_view, std::int32_t> positions_;
  std::unordered_map<const char*, StPlaced> byAddress_;
};
