#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/layout.h"
#include "format/values.h"

// The vocabulary in which tag_layouts.h declares every payload layout, as data: the fixed fields
// of a tag (offset, width, kind, name), its lists (which field counts them, where they start,
// what each entry holds), and where a version-2 tag's fixed part ends. The readers of both
// versions and the writer interpret a declaration; so do the views that show a tag's bytes.
// Offsets of tag fields count from the tag's first byte (its eType), offsets of entry fields from
// the entry's first byte. A name says what the bytes hold, as a failure reason names them ("the
// vertex count runs past the end of ...").

// What one field holds.
enum class EScalar : std::uint8_t { kU8, kU16, kU32, kI32, kF32 };

constexpr std::uint32_t ScalarSize(EScalar scalar) {
  switch (scalar) {
    case EScalar::kU8:
      return 1;
    case EScalar::kU16:
      return 2;
    case EScalar::kU32:
    case EScalar::kI32:
    case EScalar::kF32:
      return 4;
  }
  return 0;
}

template <typename T>
constexpr EScalar kScalarOf = T::unsupported;
template <>
inline constexpr EScalar kScalarOf<std::uint8_t> = EScalar::kU8;
template <>
inline constexpr EScalar kScalarOf<std::uint16_t> = EScalar::kU16;
template <>
inline constexpr EScalar kScalarOf<std::uint32_t> = EScalar::kU32;
template <>
inline constexpr EScalar kScalarOf<std::int32_t> = EScalar::kI32;

// A field of a declared type at an offset: `T` is the value a read gives (a float travels as its
// bits, F32Bits), `S` what the bytes hold.
template <typename T, EScalar S = kScalarOf<T>>
struct StField {
  std::uint32_t offset;
  const char* name;
  using Value = T;
  static constexpr EScalar kScalar = S;
};
using U8Field = StField<std::uint8_t>;
using U16Field = StField<std::uint16_t>;
using U32Field = StField<std::uint32_t>;
using I32Field = StField<std::int32_t>;
using F32Field = StField<F32Bits, EScalar::kF32>;

// A field as the generic interpreters see it, whatever its type. A version-2 field may hold a
// constant, which the writer puts there itself.
struct StFieldInfo {
  std::uint32_t offset = 0;
  const char* name = nullptr;
  EScalar scalar = EScalar::kU32;
  bool hasConstant = false;
  std::uint32_t constant = 0;

  constexpr std::uint32_t End() const { return offset + ScalarSize(scalar); }
};

template <typename T, EScalar S>
constexpr StFieldInfo Info(const StField<T, S>& field) {
  return StFieldInfo{field.offset, field.name, S};
}
// A field that always holds the same value in the layout (version 2 writes it so).
template <typename T, EScalar S>
constexpr StFieldInfo Constant(const StField<T, S>& field, T value) {
  return StFieldInfo{field.offset, field.name, S, true, static_cast<std::uint32_t>(value)};
}
constexpr StFieldInfo Info(const StFieldInfo& field) {
  return field;
}

// A run of fields, in the order of their offsets.
template <std::size_t N>
struct StFields {
  std::array<StFieldInfo, N> items;
  constexpr std::span<const StFieldInfo> View() const { return items; }
};
template <typename... Field>
constexpr StFields<sizeof...(Field)> Fields(const Field&... fields) {
  return StFields<sizeof...(Field)>{{Info(fields)...}};
}

// What one entry of a list holds: its size and its fields. Bytes no field names are not carried
// (a version-2 writer writes them as zero).
struct StEntry {
  std::uint32_t size = 0;
  std::span<const StFieldInfo> fields;
};

// A NUL-terminated text at an offset.
struct StTextField {
  std::uint32_t offset;
  const char* name;
};

// Where a list's first entry lies: at an offset of the tag, at the offset its sSize word gives
// (where a version-2 tag's fixed part ends), or where the list before it ended.
enum class EListStart : std::uint8_t { kAtOffset, kAtSizeWord, kAfterPrevious };

// A list of entries of one size: which field counts it (none, {}: the tag's code says how many),
// where it starts and what an entry holds.
struct StList {
  std::uint32_t entrySize = 0;
  const char* name = nullptr;
  const StEntry* entry = nullptr;
  U32Field count{0, nullptr};
  EListStart start = EListStart::kAfterPrevious;
  std::uint32_t startOffset = 0;

  constexpr bool Counted() const { return count.name != nullptr; }
};

// One version of one tag type's payload: its fixed fields in offset order, its lists in the order
// they follow one another, and for version 2 where the fixed part ends (the tag's sSize; 0 for a
// version-1 layout, whose decoders read the words they need and skip the rest).
struct StLayout {
  std::span<const StFieldInfo> fields;
  std::span<const StList* const> lists;
  std::uint32_t fixedPart = 0;
};

template <std::size_t F, std::size_t L>
struct StLayoutOf {
  std::array<StFieldInfo, F> fields;
  std::array<const StList*, L> lists;
  std::uint32_t fixedPart;
  constexpr StLayout View() const { return StLayout{fields, lists, fixedPart}; }
};
template <std::size_t F, typename... List>
constexpr StLayoutOf<F, sizeof...(List)> Layout(std::uint32_t fixedPart, const StFields<F>& fields,
                                                 const List*... lists) {
  return StLayoutOf<F, sizeof...(List)>{fields.items, {lists...}, fixedPart};
}

// What the generic writer holds of a layout at most: fixed parts and entries are small.
inline constexpr std::size_t kMostLayoutFields = 16;
inline constexpr std::uint32_t kMostFixedPart = 128;
inline constexpr std::uint32_t kMostEntryBytes = 32;

// ---- What the compiler checks of every declaration ----------------------------------------------

namespace layout_check {

// Fields in offset order that do not overlap and end within `limit` (0: no limit), beginning at
// `first` or later.
constexpr bool FieldsInOrder(std::span<const StFieldInfo> fields, std::uint32_t first,
                             std::uint32_t limit) {
  std::uint32_t at = first;
  for (const StFieldInfo& field : fields) {
    if (field.name == nullptr || field.offset < at || (limit != 0 && field.End() > limit)) {
      return false;
    }
    at = field.End();
  }
  return true;
}

constexpr bool HoldsField(std::span<const StFieldInfo> fields, const U32Field& field) {
  for (const StFieldInfo& held : fields) {
    if (held.offset == field.offset && held.scalar == EScalar::kU32) {
      return true;
    }
  }
  return false;
}

constexpr bool EntryValid(const StEntry& entry) {
  return entry.size != 0 && entry.size <= kMostEntryBytes &&
         FieldsInOrder(entry.fields, 0, entry.size);
}

// The header is the container layout's, not the payload's: fields start at +12. A version-2
// fixed part is a whole number of 16-byte steps and holds its fields; a list's count is one of the
// tag's fields; an entry's fields lie inside it.
constexpr bool Valid(const StLayout& layout) {
  if (!FieldsInOrder(layout.fields, kTagHeaderSize, layout.fixedPart)) {
    return false;
  }
  if (layout.fixedPart % kPayloadAlignment != 0 || layout.fixedPart > kMostFixedPart ||
      layout.fields.size() > kMostLayoutFields) {
    return false;
  }
  // (No address is compared with null here: a build with the null sanitizer cannot evaluate that
  // for the declarations' inline objects. A list without an entry fails to compile instead.)
  for (const StList* list : layout.lists) {
    if (list->name == nullptr || list->entry->size != list->entrySize ||
        !EntryValid(*list->entry)) {
      return false;
    }
    if (list->Counted() && !HoldsField(layout.fields, list->count)) {
      return false;
    }
    if (list->start == EListStart::kAtOffset && list->startOffset < kTagHeaderSize) {
      return false;
    }
  }
  return true;
}

}  // namespace layout_check
