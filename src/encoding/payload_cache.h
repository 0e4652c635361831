#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "encoding/encoded_tag.h"

// Tags that all write the same bytes for their mesh record (every definition tag of a line,
// every skin tag or skin calculation of a mesh). The first tag of a record is written as it is
// encoded; for the second the bytes are built once more, aside, and kept; every later tag copies
// them. A record met once, by far the common case, costs a flag and no copy, and no record is
// encoded more than twice however many tags share it.
class CPayloadCache {
 public:
  template <typename Encode>
  void Write(const StSimMesh& mesh, StEncodedTag& tag, Encode encode) {
    const std::uint32_t index = mesh.recordIndex;
    if (index >= seen_.size()) {
      // Records are met in order: the flags grow by halves, not one record at a time.
      const std::size_t needed = static_cast<std::size_t>(index) + 1;
      seen_.resize(std::max(needed, seen_.size() + seen_.size() / 2), false);
    }
    if (!seen_[index]) {
      seen_[index] = true;
      encode(tag);
      return;
    }
    const auto [entry, first] = kept_.try_emplace(index);
    StCached& cached = entry->second;
    if (first) {
      COutputStream aside;
      StEncodedTag copy{tag.source, kDefaultSizeWord, tag.childCount, CPayload(aside)};
      encode(copy);
      cached.payload = aside.TakeBytes();
      cached.sSize = copy.sSize;
    }
    AppendRaw(tag.payload, cached.payload.data(), cached.payload.size());
    tag.sSize = cached.sSize;
  }

 private:
  struct StCached {
    Payload payload;
    std::uint32_t sSize = kDefaultSizeWord;
  };
  std::vector<bool> seen_;  // by the record's index
  std::unordered_map<std::uint32_t, StCached> kept_;
};
