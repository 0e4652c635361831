/*
 * Turns the raw bytes of one tag into named values with their offsets. TagMarks comes first: it
 * marks the header words and the layout's fixed fields, and works out where the lists begin and
 * how many entries they hold. ListMarks takes that result and marks the list entries in one window
 * of bytes, so it needs the same type, version and bytes as the TagMarks call. Both add marks
 * through AddMark, which drops a field that the bytes cut short.
 */
#include "web/byte_marks.h"

#include <algorithm>

#include "format/layout.h"
#include "format/tag_layouts.h"
#include "format/tag_types.h"
#include "json/json_values.h"

namespace {

// The layout the tag's bytes are read with: its version's, when the type has one.
std::optional<StLayout> LayoutFor(std::uint32_t eType, std::uint32_t version) {
  const StTagLayouts layouts = TagLayoutsOf(eType);
  if (version == 1 && layouts.hasV1) {
    return layouts.v1;
  }
  // Any version other than 1 is read with the second layout; the number is not checked further.
  if (version != 1 && layouts.hasV2) {
    return layouts.v2;
  }
  return std::nullopt;
}

std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  // Least significant byte first: 01 02 00 00 gives 513. The caller must have checked that four
  // bytes lie at this position.
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The value of a field whose bytes the tag holds, as the JSON form writes numbers.
std::string ValueText(EScalar scalar, std::span<const std::uint8_t> bytes, std::uint64_t at) {
  switch (scalar) {
    case EScalar::kU8:
      return std::to_string(bytes[at]);
    case EScalar::kU16:
      return std::to_string(static_cast<std::uint32_t>(bytes[at]) |
                            static_cast<std::uint32_t>(bytes[at + 1]) << 8);
    case EScalar::kU32:
      return std::to_string(WordAt(bytes, at));
    case EScalar::kI32:
      return std::to_string(static_cast<std::int32_t>(WordAt(bytes, at)));
    case EScalar::kF32: {
      char text[qvrjson::kF32TextRoom];
      return std::string(text, qvrjson::FormatF32(WordAt(bytes, at), text));
    }
  }
  return {};
}

// A field's mark, when the tag's bytes hold it whole.
void AddMark(std::vector<StByteMark>& marks, std::span<const std::uint8_t> own, std::uint64_t at,
             EScalar scalar, std::string name) {
  const std::uint32_t size = ScalarSize(scalar);
  // A four-byte word at 14 in 16 bytes would end at 18, so it gets no mark. ValueText relies on
  // this test, having none of its own.
  if (at + size > own.size()) {
    return;
  }
  marks.push_back(StByteMark{at, size, std::move(name), ValueText(scalar, own, at)});
}

}  // namespace

StTagMarks TagMarks(std::uint32_t eType, std::uint32_t version, bool root,
                    std::span<const std::uint8_t> own) {
  StTagMarks tag;
  AddMark(tag.fields, own, kTypeWord, EScalar::kU32, "eType");
  AddMark(tag.fields, own, layout::kSizeField.offset, EScalar::kU32, layout::kSizeField.name);
  AddMark(tag.fields, own, kTotalSizeWord, EScalar::kU32, "sTotalSize");
  if (root || IsContainerType(eType)) {
    AddMark(tag.fields, own, layout::kChildCount.offset, EScalar::kU32, layout::kChildCount.name);
  }
  const std::optional<StLayout> layout = LayoutFor(eType, version);
  if (!layout.has_value()) {
    return tag;
  }
  for (const StFieldInfo& field : layout->fields) {
    // The first mark at an offset stays, so a layout that declares a header word again does not
    // mark it twice.
    const bool marked =
        std::any_of(tag.fields.begin(), tag.fields.end(),
                    [&](const StByteMark& mark) { return mark.offset == field.offset; });
    if (!marked) {
      AddMark(tag.fields, own, field.offset, field.scalar, field.name);
    }
  }
  // Each list where the declaration places it; a list after one of no declared count has no
  // known place.
  std::optional<std::uint64_t> next;
  for (const StList* list : layout->lists) {
    StListPlace place{list->name, list->entrySize, std::nullopt, std::nullopt};
    switch (list->start) {
      case EListStart::kAtOffset:
        place.start = list->startOffset;
        break;
      case EListStart::kAtSizeWord:
        if (own.size() >= kSizeWord + 4) {
          place.start = WordAt(own, kSizeWord);
        }
        break;
      case EListStart::kAfterPrevious:
        place.start = next;
        break;
    }
    if (list->Counted() && list->count.offset + 4 <= own.size()) {
      place.count = WordAt(own, list->count.offset);
    }
    // Cleared before it is set, so that a place computed for an earlier list is not carried past
    // this one. A start of 64 and 10 entries of 12 bytes put the next list at 184.
    next.reset();
    if (place.start.has_value() && place.count.has_value()) {
      next = *place.start + *place.count * list->entrySize;
    }
    // Added even without a start or count, because ListMarks pairs these places with the layout's
    // lists by index.
    tag.lists.push_back(std::move(place));
  }
  return tag;
}

std::vector<StByteMark> ListMarks(const StTagMarks& tag, std::uint32_t eType, std::uint32_t version,
                                  std::span<const std::uint8_t> own, std::uint64_t first,
                                  std::uint64_t count) {
  std::vector<StByteMark> marks;
  const std::optional<StLayout> layout = LayoutFor(eType, version);
  if (!layout.has_value()) {
    return marks;
  }
  const std::uint64_t end = std::min<std::uint64_t>(first + count, own.size());
  for (std::size_t k = 0; k < tag.lists.size() && k < layout->lists.size(); ++k) {
    const StListPlace& place = tag.lists[k];
    const StList& list = *layout->lists[k];
    // An entry size of zero would divide by zero below, and a start past the window's end would
    // wrap the unsigned subtraction.
    if (!place.start.has_value() || !place.count.has_value() || place.entrySize == 0 ||
        *place.start >= end) {
      continue;
    }
    // Rounds down to the entry that holds the window's first byte; the end below rounds up. With a
    // list at 100, entries of 12 bytes and a window from 128 to 144, this gives 28 / 12 = 2 and
    // the end 55 / 12 = 4, so entries 2 and 3 are marked if the count reaches that far.
    const std::uint64_t from = first > *place.start ? (first - *place.start) / place.entrySize : 0;
    const std::uint64_t to =
        std::min(*place.count, (end - *place.start + place.entrySize - 1) / place.entrySize);
    for (std::uint64_t i = from; i < to; ++i) {
      const std::uint64_t at = *place.start + i * place.entrySize;
      for (const StFieldInfo& field : list.entry->fields) {
        const std::string name = list.entry->fields.size() == 1
                                     ? place.name + " " + std::to_string(i)
                                     : place.name + " " + std::to_string(i) + ": " + field.name;
        AddMark(marks, own, at + field.offset, field.scalar, name);
      }
    }
  }
  return marks;
}
