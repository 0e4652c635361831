#pragma once

#include <cstdint>
#include <unordered_map>

#include "encoding/encoded_tag.h"

// Finished payloads kept for tags that all write the same bytes (every definition tag of a line,
// every skin tag of a mesh), each built once and copied to the others.
template <typename Key>
class CPayloadCache {
 public:
  // Gives the tag the payload kept for the key; false when none is kept yet.
  bool CopyTo(const Key* key, StEncodedTag& tag) const {
    const auto found = payloads_.find(key);
    if (found == payloads_.end()) {
      return false;
    }
    tag.payload = found->second.payload;
    tag.sSize = found->second.sSize;
    return true;
  }
  void Keep(const Key* key, const StEncodedTag& tag) {
    payloads_.emplace(key, StCached{tag.payload, tag.sSize});
  }

 private:
  struct StCached {
    Payload payload;
    std::uint32_t sSize = 16;
  };
  std::unordered_map<const Key*, StCached> payloads_;
};
