#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/named_fields.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

// Test support: expected version-2 outputs, written as a tree of tags whose header words are
// computed from their payloads and children, as the writer computes them.
namespace qvrtest {

struct V2 {
  std::uint32_t type;
  std::uint32_t sSize;
  NamedFields payload;  // everything after the 12-byte header, before the first child
  std::vector<V2> children = {};
};

std::uint32_t TotalSize(const V2& tag);
Bytes BuildV2(const V2& root);
// A String tag as the writer makes it: a zero word, the text and its zero byte, padded to 16.
V2 V2String(std::string_view text);

// A written SimMesh_ColVtx tag. A group read with a fixed part of 80 bytes keeps it, any other
// gets 96: the group's first word, 32 zero bytes, `words` (the second word, the entry and index
// counts, the fifth word), zeros to the end of the fixed part, then `lists` (the entries and
// indices as written), padded.
V2 V2ColVtx(std::uint32_t readHeaderSize, std::uint32_t wordAt12,
            const std::array<std::uint32_t, 4>& words, const Bytes& lists);

// Compares a written file with the expected tree tag by tag, so that a difference names the path
// of types down to the tag it is in.
void ExpectSameTree(const WalkedTag& actual, const V2& expected, const std::string& path = "");

}  // namespace qvrtest
