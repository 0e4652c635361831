#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the page's hex view marks in a tag's bytes, as a hex editor with a format template does:
// each field's bytes named, from the tag type's layout declaration (tag_layouts.h) of the file's
// version, and the header's words. Lists are marked entry by entry, for the bytes shown alone, so
// that a tag of a million entries costs what its page of bytes costs.

struct StByteMark {
  std::uint64_t offset = 0;  // from the tag's first byte
  std::uint32_t size = 0;
  std::string name;   // "sSize", "vertex count", "node list 3: node"
  std::string value;  // as the JSON form writes a number: 12, -1, 0.5, "NaN"
};

// A list of the layout as it lies in the tag: where its entries begin, how many there are (none
// where the declaration leaves the count to the type's code) and what one holds.
struct StListPlace {
  std::string name;
  std::uint32_t entrySize = 0;
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> count;
};

struct StTagMarks {
  std::vector<StByteMark> fields;  // the header's and the layout's fixed fields
  std::vector<StListPlace> lists;
};

// The marks of a tag's own bytes (`own`, its header and payload up to its first child), read with
// the layout of `version` (1 or 2). Fixed fields always; of the lists' entries only those that
// overlap bytes [first, first + count) of the tag, into `entries`.
StTagMarks TagMarks(std::uint32_t eType, std::uint32_t version, bool root,
                    std::span<const std::uint8_t> own);
std::vector<StByteMark> ListMarks(const StTagMarks& tag, std::uint32_t eType, std::uint32_t version,
                                  std::span<const std::uint8_t> own, std::uint64_t first,
                                  std::uint64_t count);
