#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "format/values.h"

// First positions of (name, vector) pairs by float equality of the four components, for the
// searches that would otherwise scan a list once per element. A name is given as a key that is
// equal exactly when the names are (the first node-table position of the name), so that long
// names are not hashed per entry. NaN components never match, so such entries are not indexed;
// 0.0 and -0.0 share one key.
class CFloatKeyIndex {
 public:
  void Insert(std::int32_t nameKey, const StVec4& vector, std::int32_t position);
  std::int32_t Find(std::int32_t nameKey, const StVec4& vector) const;

 private:
  struct StKey {
    std::int32_t nameKey;
    F32Bits x, y, z, w;
    bool operator==(const StKey&) const = default;
  };
  struct StKeyHash {
    std::size_t operator()(const StKey& key) const;
  };
  static bool MakeKey(std::int32_t nameKey, const StVec4& vector, StKey& key);

  std::unordered_map<StKey, std::int32_t, StKeyHash> positions_;
};
