#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Where in the input a failure lies: the tag that was being read or decoded when it happened.
// The innermost frame that knows the tag fills it in on the way out (outer frames leave it), so
// that a message for users can say where, whatever raised the failure.
struct StFailurePlace {
  bool known = false;
  std::optional<std::uint32_t> tagType;  // none when not even the tag's type could be read
  std::uint64_t tagOffset = 0;

  void Set(std::optional<std::uint32_t> type, std::uint64_t offset) {
    if (!known) {
      known = true;
      tagType = type;
      tagOffset = offset;
    }
  }
};

// A file that breaks the container rules (a read outside the image, a tag smaller than its
// header, nesting beyond the limit). Caught, like every failure of a file, by the driver.
class CFormatError : public std::runtime_error {
 public:
  // What went wrong, for wording it to users; the message says it for developers.
  enum class Kind { kMalformed, kFileEnds, kNotClothFile };

  explicit CFormatError(const std::string& what, Kind kindValue = Kind::kMalformed)
      : std::runtime_error(what), kind(kindValue) {}

  Kind kind;
  StFailurePlace place;
};

// A position from the file outside the list it indexes. The list is known by its address, so
// that the frame that owns the document's tables can name them.
class CIndexError : public std::out_of_range {
 public:
  CIndexError(std::int64_t indexValue, std::size_t sizeValue, const void* listAddress)
      : std::out_of_range("list index " + std::to_string(indexValue) + " outside a list of " +
                          std::to_string(sizeValue)),
        index(indexValue),
        size(sizeValue),
        list(listAddress) {}

  std::int64_t index;
  std::size_t size;
  const void* list;
  const char* listName = nullptr;  // "string table", "node table", or none for other lists
  StFailurePlace place;
};

// Checked access to a list by a position that came from the file or was computed from it.
// Negative positions are outside; the error fails the whole file. `list` is the address of the
// list indexed, when it is one the document can name.
inline void RequireIndex(std::int64_t index, std::size_t size, const void* list = nullptr) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= size) {
    throw CIndexError(index, size, list);
  }
}

template <typename T, typename Allocator>
T& CheckedAt(std::vector<T, Allocator>& list, std::int64_t index) {
  RequireIndex(index, list.size(), &list);
  return list[static_cast<std::size_t>(index)];
}

template <typename T, typename Allocator>
const T& CheckedAt(const std::vector<T, Allocator>& list, std::int64_t index) {
  return CheckedAt(const_cast<std::vector<T, Allocator>&>(list), index);
}
