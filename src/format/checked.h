#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Where in the input a failure lies: the tag that was being read, decoded or encoded when it
// happened. The innermost frame that knows the tag fills it in on the way out (outer frames leave
// it), so that a message for users can say where, whatever raised the failure.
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

// A file that breaks the rules of its format (a read outside the image, a tag smaller than its
// header, nesting beyond the limit, a count that its tag cannot hold). Caught, like every failure
// of a file, by the driver.
class CFormatError : public std::runtime_error {
 public:
  // What went wrong, for wording it to users; the message says it for developers.
  enum class Kind {
    kMalformed,     // the message says what, as a sentence
    kFileEnds,      // a read past the end of the file
    kTagEnds,       // a read past the end of the tag's own bytes: `part` names what was read
    kNotClothFile,  // the first word: about the whole file
    kLimit,         // the file would pass a limit of the conversion; about the whole file
                    // unless a tag is named
  };

  explicit CFormatError(const std::string& what, Kind kindValue = Kind::kMalformed,
                        const char* partValue = nullptr)
      : std::runtime_error(what), kind(kindValue), part(partValue) {}

  Kind kind;
  const char* part;  // kTagEnds: the field or list the read was for ("node list")
  StFailurePlace place;

  // A failure about the file as a whole, which no one tag stands for.
  bool AboutWholeFile() const { return kind == Kind::kNotClothFile || kind == Kind::kLimit; }
};

// How users know a list that a position from the file indexes: "string" and "string table" give
// "string index 7 outside the string table of 5 entries".
struct StListName {
  const char* item;
  const char* list;
};
inline constexpr StListName kStringTableName{"string", "string table"};
inline constexpr StListName kNodeTableName{"node", "node table"};

// A position from the file outside the list it indexes. The list is known by its address, so
// that the frame that owns the document's tables can name them; the thrower names others.
class CIndexError : public std::out_of_range {
 public:
  CIndexError(std::int64_t indexValue, std::size_t sizeValue, const void* listAddress,
              std::optional<StListName> nameValue = std::nullopt)
      : std::out_of_range("list index " + std::to_string(indexValue) + " outside a list of " +
                          std::to_string(sizeValue)),
        index(indexValue),
        size(sizeValue),
        list(listAddress),
        name(nameValue) {}

  std::int64_t index;
  std::size_t size;
  const void* list;
  std::optional<StListName> name;
  StFailurePlace place;
};

// Whether a failure says where it lies: every failure a file causes names its tag and offset,
// or says it is about the whole file.
inline bool FailureSaysWhere(const std::exception& failure) {
  if (const auto* format = dynamic_cast<const CFormatError*>(&failure)) {
    return format->place.known || format->AboutWholeFile();
  }
  if (const auto* index = dynamic_cast<const CIndexError*>(&failure)) {
    return index->place.known;
  }
  return false;
}

// Checked access to a list by a position that came from the file or was computed from it.
// Negative positions are outside; the error fails the whole file. `list` is the address of the
// list indexed, when it is one the document can name; `name` names any other.
inline void RequireIndex(std::int64_t index, std::size_t size, const void* list = nullptr,
                         std::optional<StListName> name = std::nullopt) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= size) {
    throw CIndexError(index, size, list, name);
  }
}

template <typename T, typename Allocator>
T& CheckedAt(std::vector<T, Allocator>& list, std::int64_t index,
             std::optional<StListName> name = std::nullopt) {
  RequireIndex(index, list.size(), &list, name);
  return list[static_cast<std::size_t>(index)];
}

template <typename T, typename Allocator>
const T& CheckedAt(const std::vector<T, Allocator>& list, std::int64_t index,
                   std::optional<StListName> name = std::nullopt) {
  return CheckedAt(const_cast<std::vector<T, Allocator>&>(list), index, name);
}
