/*
 * An open-addressing hash table that maps a name key and four float components to the first
 * position inserted for them. Insert and Find both normalise their input through MakeKey and
 * locate it through SlotOf, so equal pairs meet in one slot. Insert grows the table before
 * probing, which keeps free slots for every probe to end on.
 */
#include "encoding/float_key_index.h"

#include <stdexcept>

namespace {

constexpr std::size_t kFirstCapacity = 16;

// Tables are filled to at most three quarters, so that a probe ends soon.
bool Fits(std::size_t entries, std::size_t capacity) {
  // 16 slots take 12 entries; an insert that finds 12 in use doubles the table first, even if its
  // pair turns out to be a duplicate.
  return entries <= capacity / 4 * 3;
}

}  // namespace

bool CFloatKeyIndex::MakeKey(std::int32_t nameKey, const StVec4& vector, StKey& key) {
  if (IsNaN(vector.x) || IsNaN(vector.y) || IsNaN(vector.z) || IsNaN(vector.w)) {
    return false;
  }
  key = StKey{nameKey, ZeroOneWay(vector.x), ZeroOneWay(vector.y), ZeroOneWay(vector.z),
              ZeroOneWay(vector.w)};
  return true;
}

std::uint64_t CFloatKeyIndex::HashOf(const StKey& key) {
  std::uint64_t h = static_cast<std::uint32_t>(key.nameKey) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<std::uint64_t>(key.x) << 32 | key.y) * 0xC2B2AE3D27D4EB4Full;
  h ^= (static_cast<std::uint64_t>(key.z) << 32 | key.w) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

std::size_t CFloatKeyIndex::SlotOf(const StKey& key) const {
  // The mask replaces a modulo only because the size is a power of two; an empty table must not
  // get here.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(HashOf(key)) & mask;
  while (slots_[at].positionPlusOne != 0 && !(slots_[at].key == key)) {
    at = (at + 1) & mask;
  }
  return at;
}

void CFloatKeyIndex::Rehash(std::size_t capacity) {
  std::vector<StSlot> old(capacity, StSlot{});
  // The swap comes first because SlotOf probes slots_, which must already be the new, empty table.
  old.swap(slots_);
  for (const StSlot& slot : old) {
    if (slot.positionPlusOne != 0) {
      slots_[SlotOf(slot.key)] = slot;
    }
  }
}

void CFloatKeyIndex::Insert(std::int32_t nameKey, const StVec4& vector, std::int32_t position) {
  if (position < 0) {
    throw std::logic_error("a negative position in a float key index");
  }
  StKey key{};
  if (!MakeKey(nameKey, vector, key)) {
    return;
  }
  if (slots_.empty()) {
    Rehash(kFirstCapacity);
  } else if (!Fits(used_ + 1, slots_.size())) {
    Rehash(2 * slots_.size());
  }
  StSlot& slot = slots_[SlotOf(key)];
  if (slot.positionPlusOne == 0) {
    // Stored one higher, so that position 0 differs from a free slot.
    slot = StSlot{key, static_cast<std::uint32_t>(position) + 1};
    ++used_;
  }
}

std::int32_t CFloatKeyIndex::Find(std::int32_t nameKey, const StVec4& vector) const {
  StKey key{};
  if (slots_.empty() || !MakeKey(nameKey, vector, key)) {
    return -1;
  }
  const StSlot& slot = slots_[SlotOf(key)];
  return slot.positionPlusOne == 0 ? -1 : static_cast<std::int32_t>(slot.positionPlusOne - 1);
}
