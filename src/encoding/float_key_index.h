#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/values.h"

// First positions of (name, vector) pairs by float equality of the four components, for the
// searches that would otherwise scan a list once per element. A name is given as a key that is
// equal exactly when the names are (the first node-table position of the name), so that long
// names are not hashed per entry. NaN components never match, so such entries are not indexed;
// 0.0 and -0.0 share one key.
//
// One flat table with linear probing, grown by doubling as distinct pairs arrive: a line of many
// nodes costs no allocation per entry, and a list of one pair repeated stays small.
class CFloatKeyIndex {
 public:
  // Indexes the pair unless an equal one is indexed already: the first position stays.
  // Positions are not negative.
  void Insert(std::int32_t nameKey, const StVec4& vector, std::int32_t position);
  // The first position of an equal pair, or -1.
  std::int32_t Find(std::int32_t nameKey, const StVec4& vector) const;

 private:
  struct StKey {
    std::int32_t nameKey;
    F32Bits x, y, z, w;
    bool operator==(const StKey&) const = default;
  };
  struct StSlot {
    StKey key;
    std::uint32_t positionPlusOne;  // 0: the slot is free
  };
  static bool MakeKey(std::int32_t nameKey, const StVec4& vector, StKey& key);
  static std::uint64_t HashOf(const StKey& key);
  // The slot that holds the key, or the free slot where it would go.
  std::size_t SlotOf(const StKey& key) const;
  // Moves every entry into a table of `capacity` slots.
  void Rehash(std::size_t capacity);

  std::vector<StSlot> slots_;  // a power of two in size, or empty
  std::size_t used_ = 0;
};
