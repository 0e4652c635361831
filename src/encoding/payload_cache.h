#pragma once

#include <cstdint>
#include <unordered_map>

#include "encoding/encoded_tag.h"

// Tags that all write the same bytes (every definition tag of a line, every skin tag or skin
// calculation of a mesh). The first tag of a key is written as it is encoded; for the second the
// bytes are built once more, aside, and kept; every later tag copies them. A key met once, by far
// the common case, costs no copy, and no key is encoded more than twice however many tags share
// it.
template <typename Key>
class CPayloadCache {
 public:
  template <typename Encode>
  void Write(const Key* key, StEncodedTag& tag, Encode encode) {
    const auto [entry, first] = payloads_.try_emplace(key);
    StCached& cached = entry->second;
    if (first) {
      encode(tag);
      return;
    }
    if (!cached.kept) {
      COutputStream aside;
      StEncodedTag copy{tag.source, 16, tag.childCount, CPayload(aside)};
      encode(copy);
      cached.payload = aside.TakeBytes();
      cached.sSize = copy.sSize;
      cached.kept = true;
    }
    AppendRaw(tag.payload, cached.payload.data(), cached.payload.size());
    tag.sSize = cached.sSize;
  }

 private:
  struct StCached {
    Payload payload;
    std::uint32_t sSize = 16;
    bool kept = false;
  };
  std::unordered_map<const Key*, StCached> payloads_;
};
