#include "encoding/float_key_index.h"

#include <functional>

bool CFloatKeyIndex::MakeKey(std::int32_t nameKey, const StVec4& vector, StKey& key) {
  if (IsNaN(vector.x) || IsNaN(vector.y) || IsNaN(vector.z) || IsNaN(vector.w)) {
    return false;
  }
  key = StKey{nameKey, ZeroOneWay(vector.x), ZeroOneWay(vector.y), ZeroOneWay(vector.z),
              ZeroOneWay(vector.w)};
  return true;
}

std::size_t CFloatKeyIndex::StKeyHash::operator()(const StKey& key) const {
  std::size_t hash = std::hash<std::int32_t>{}(key.nameKey);
  for (const F32Bits part : {key.x, key.y, key.z, key.w}) {
    hash ^= std::hash<F32Bits>{}(part) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  }
  return hash;
}

void CFloatKeyIndex::Insert(std::int32_t nameKey, const StVec4& vector, std::int32_t position) {
  StKey key{};
  if (MakeKey(nameKey, vector, key)) {
    positions_.try_emplace(key, position);
  }
}

std::int32_t CFloatKeyIndex::Find(std::int32_t nameKey, const StVec4& vector) const {
  StKey key{};
  if (!MakeKey(nameKey, vector, key)) {
    return -1;
  }
  const auto found = positions_.find(key);
  return found == positions_.end() ? -1 : found->second;
}
