#include "json/json_dump.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/records.h"
#include "document/tag.h"
#include "json/json_form.h"
#include "json/json_mapping.h"
#include "json/json_values.h"

namespace qvrjson {

namespace {

using ListOf = CJsonOut::ListOf;

// A tag that shows no values of its own (a bare header), for the members' conditions.
constexpr std::uint32_t kNoTagType = UINT32_MAX;

void StoreU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// ---- Names -------------------------------------------------------------------------------------
//
// A position in the string or node table is written as null for -1, as its text where it is the
// first position of that text (the position a build finds again), and as the number otherwise.

void WriteStringRef(CJsonOut& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.Null();
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.stringTable.size();
  if (inside && document.StringIndexOf(document.StringAt(index)) == index) {
    WriteText(out, document.StringAt(index));
    return;
  }
  out.Signed(index);
}

void WriteNodeRef(CJsonOut& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.Null();
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.nodeTable.size();
  if (inside && document.NodeIndexOf(document.NodeNameAt(index)) == index) {
    WriteText(out, document.NodeNameAt(index));
    return;
  }
  out.Signed(index);
}

// ---- Entries -----------------------------------------------------------------------------------

void WriteField(CJsonOut& out, const CGameCloth& document, const StEntryField& field,
                const std::uint8_t* entry) {
  switch (field.scalar) {
    case EScalar::kU16:
      out.Unsigned(EntryU16(entry, field.offset));
      return;
    case EScalar::kU32:
      out.Unsigned(EntryU32(entry, field.offset));
      return;
    case EScalar::kI32:
      out.Signed(static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
    case EScalar::kF32:
      out.Float(EntryU32(entry, field.offset));
      return;
    case EScalar::kNodeRef:
      WriteNodeRef(out, document, static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
  }
}

void WriteEntry(CJsonOut& out, const CGameCloth& document, const StEntryForm& form,
                const std::uint8_t* entry) {
  if (form.Scalar()) {
    WriteField(out, document, form.fields[0], entry);
    return;
  }
  out.BeginTuple();
  for (std::uint32_t i = 0; i < form.fieldCount; ++i) {
    WriteField(out, document, form.fields[i], entry);
  }
  out.EndTuple();
}

// ---- The same as text, for a text writer ---------------------------------------------------
//
// What the functions above describe value by value, appended as the text writer writes it; the
// tests compare the two on every file.

// An entry's text, gathered in a buffer of its own and appended to the document's text in one
// piece (Finish): a string's append for each number and separator costs the web build a call
// into its library and a copy of a few bytes each, which made most of the JSON's time there. It
// has no destructor, which would cost the web build's JavaScript exceptions a call through
// JavaScript for every call made while it lives.
class CEntryText {
 public:
  // The entry's text goes after `before`, which the writer gives it.
  CEntryText(std::string& out, std::string_view before) : out_(out) { Text(before); }
  CEntryText(const CEntryText&) = delete;
  CEntryText& operator=(const CEntryText&) = delete;

  // Appends what was gathered.
  void Finish() { Flush(); }

  void Char(char c) {
    Room(1);
    buffer_[used_++] = c;
  }
  void Separator() {
    Room(2);
    buffer_[used_++] = ',';
    buffer_[used_++] = ' ';
  }
  void Text(std::string_view text) {
    if (text.size() > kRoom - used_) {
      Flush();
      if (text.size() > kRoom) {
        out_.append(text);
        return;
      }
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  template <typename Integer>
  void Number(Integer value) {
    Room(kNumberRoom);
    const std::to_chars_result written =
        std::to_chars(buffer_ + used_, buffer_ + used_ + kNumberRoom, value);
    used_ = static_cast<std::size_t>(written.ptr - buffer_);
  }
  void Float(F32Bits bits) {
    Room(kF32TextRoom);
    used_ += FormatF32(bits, buffer_ + used_);
  }
  // A text that may need escapes, written by the JSON string writer itself.
  void JsonString(std::string_view utf8) {
    Flush();
    AppendJsonString(out_, utf8);
  }

 private:
  static constexpr std::size_t kRoom = 256;
  static constexpr std::size_t kNumberRoom = 24;

  void Room(std::size_t bytes) {
    if (kRoom - used_ < bytes) {
      Flush();
    }
  }
  void Flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

  std::string& out_;
  std::size_t used_ = 0;
  char buffer_[kRoom];
};

// WriteText's value: a string, or {"bytes": ...} on one line.
void AppendText(CEntryText& out, std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    out.JsonString(bytes);
    return;
  }
  out.Text("{\"bytes\": ");
  out.JsonString(BytesAsCharacters(bytes));
  out.Char('}');
}

void AppendNodeRef(CEntryText& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.Text("null");
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.nodeTable.size();
  if (inside && document.NodeIndexOf(document.NodeNameAt(index)) == index) {
    AppendText(out, document.NodeNameAt(index));
    return;
  }
  out.Number(index);
}

void AppendField(CEntryText& out, const CGameCloth& document, const StEntryField& field,
                 const std::uint8_t* entry) {
  switch (field.scalar) {
    case EScalar::kU16:
      out.Number(EntryU16(entry, field.offset));
      return;
    case EScalar::kU32:
      out.Number(EntryU32(entry, field.offset));
      return;
    case EScalar::kI32:
      out.Number(static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
    case EScalar::kF32:
      out.Float(EntryU32(entry, field.offset));
      return;
    case EScalar::kNodeRef:
      AppendNodeRef(out, document, static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
  }
}

// WriteEntry's value.
void AppendEntry(CEntryText& out, const CGameCloth& document, const StEntryForm& form,
                 const std::uint8_t* entry) {
  if (form.Scalar()) {
    AppendField(out, document, form.fields[0], entry);
    return;
  }
  out.Char('[');
  for (std::uint32_t i = 0; i < form.fieldCount; ++i) {
    if (i != 0) {
      out.Separator();
    }
    AppendField(out, document, form.fields[i], entry);
  }
  out.Char(']');
}

// A list of entries of a form, wherever it is held: the file's bytes, or a record's list
// packed entry by entry. One writer for every list, value by value or as text.
struct StEntryList {
  std::uint64_t count = 0;
  const CFileEntries* entries = nullptr;     // the file's bytes
  const std::uint8_t* raw = nullptr;         // or entries back to back
  const StListStore* list = nullptr;         // or a record's list
  const void* record = nullptr;
  const StEntryForm* form = nullptr;

  // Entry i's bytes; `scratch` holds a packed one.
  const std::uint8_t* Entry(std::uint64_t i, std::uint8_t* scratch) const {
    if (entries != nullptr) {
      return entries->Entry(i);
    }
    if (raw != nullptr) {
      return raw + std::size_t{form->entrySize} * static_cast<std::size_t>(i);
    }
    std::fill_n(scratch, form->entrySize, std::uint8_t{0});
    list->pack(record, i, scratch);
    return scratch;
  }
};

// Entries [first, first + count) of the list, as the file holds them, into `out`.
void CopyEntries(const StEntryList& list, std::uint64_t first, std::uint64_t count,
                 std::uint8_t* out) {
  const std::size_t entrySize = list.form->entrySize;
  if (list.entries != nullptr) {
    std::uint64_t start = 0;  // of the run
    list.entries->ForEachRun([&](const std::uint8_t* bytes, std::uint64_t runCount) {
      const std::uint64_t from = std::max(first, start);
      const std::uint64_t to = std::min(first + count, start + runCount);
      if (from < to) {
        std::uint8_t* at = out + (from - first) * entrySize;
        const std::size_t size = static_cast<std::size_t>(to - from) * entrySize;
        if (bytes == nullptr) {
          std::fill_n(at, size, std::uint8_t{0});
        } else {
          std::memcpy(at, bytes + (from - start) * entrySize, size);
        }
      }
      start += runCount;
    });
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t* at = out + i * entrySize;
    const std::uint8_t* entry = list.Entry(first + i, at);
    if (entry != at) {
      std::memcpy(at, entry, entrySize);
    }
  }
}

// The list's entries as rows of its form's fields packed in order (CJsonOut::Rows).
bool WriteRows(const StEntryList& list, std::uint64_t first, std::uint64_t count,
               std::uint8_t* out) {
  const StEntryForm& form = *list.form;
  std::uint32_t packed = 0;
  bool asEntries = true;  // the fields packed are the entry itself
  for (std::uint32_t f = 0; f < form.fieldCount; ++f) {
    asEntries = asEntries && form.fields[f].offset == packed;
    packed += form.fields[f].scalar == EScalar::kU16 ? 2 : 4;
  }
  if (asEntries && packed == form.entrySize) {
    CopyEntries(list, first, count, out);
    return true;
  }
  // A block of entries at a time, each field moved to its place in the row.
  constexpr std::uint64_t kBlock = 4096;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kBlock)) * form.entrySize);
  for (std::uint64_t done = 0; done < count; done += kBlock) {
    const std::uint64_t part = std::min(kBlock, count - done);
    CopyEntries(list, first + done, part, block.data());
    for (std::uint64_t i = 0; i < part; ++i) {
      const std::uint8_t* entry = block.data() + i * form.entrySize;
      std::uint8_t* row = out + (done + i) * packed;
      for (std::uint32_t f = 0; f < form.fieldCount; ++f) {
        const std::uint32_t width = form.fields[f].scalar == EScalar::kU16 ? 2 : 4;
        std::memcpy(row, entry + form.fields[f].offset, width);
        row += width;
      }
    }
  }
  return true;
}

void WriteEntries(CJsonOut& out, const CGameCloth& document,
                  const std::shared_ptr<const StEntryList>& list) {
  out.RowEntries(
      list->count, list->form->Scalar() ? ListOf::kScalars : ListOf::kEntries,
      [&document, list](CJsonOut& each, std::uint64_t i) {
        std::uint8_t scratch[CFileEntries::kMaxEntrySize];
        WriteEntry(each, document, *list->form, list->Entry(i, scratch));
      },
      [&document, list](std::string& text, std::uint64_t i, std::string_view before) {
        std::uint8_t scratch[CFileEntries::kMaxEntrySize];
        CEntryText entry(text, before);
        AppendEntry(entry, document, *list->form, list->Entry(i, scratch));
        entry.Finish();
      },
      [list](std::uint64_t first, std::uint64_t count, std::uint8_t* rows) {
        return WriteRows(*list, first, count, rows);
      });
}

// What the conditions of an object's members are read against.
struct StDumpContext {
  const CGameCloth& document;
  std::uint64_t meshTypes = 0;          // a mesh's: the types of its tags
  std::uint32_t tagType = kNoTagType;   // a tag's type, when it shows values of its own
  ConstraintKind kind = ConstraintKind::kStandard;
};

void DescribeValue(CJsonOut& out, const StMember& member, void* record,
                   const StDumpContext& context);
// The members of the mapping that the record has, in the mapping's order.
void DescribeMembers(CJsonOut& out, const StMapping& mapping, void* record,
                     const StDumpContext& context);

// ---- The skin ----------------------------------------------------------------------------------

// The places of a skin's node list: each one's node name as JSON text, where it is shown as that
// name (the first place of the name in the list, the place a build finds again; written once
// here, as influences repeat it millions of times), and whether it is.
struct StSkinPlaces {
  std::vector<std::string> names;
  std::vector<bool> named;
};

std::shared_ptr<const StSkinPlaces> PlacesOf(const CGameCloth& document, const StSkinBlock& block) {
  auto places = std::make_shared<StSkinPlaces>();
  places->names.resize(block.referenceCount);
  places->named.resize(block.referenceCount);
  std::unordered_map<std::string_view, std::uint32_t> first;
  for (std::uint32_t q = 0; q < block.referenceCount; ++q) {
    const std::int32_t position = block.Reference(q);
    if (position < 0 || static_cast<std::size_t>(position) >= document.nodeTable.size()) {
      continue;
    }
    const std::string_view name = document.NodeNameAt(position);
    places->named[q] = first.try_emplace(name, q).second;
    if (places->named[q]) {
      CJsonTextWriter text(SIZE_MAX);
      WriteText(text, name);
      places->names[q] = text.Text();
    }
  }
  return places;
}

constexpr std::uint32_t kSlotSize = layout::skin::kSlots.entrySize;

// A vertex's slots in the form the converter writes: k slots that each count k, then zero
// slots; k is the vertex's number of influences.
bool InWrittenForm(const std::uint8_t* slots, std::uint32_t slotsPerVertex) {
  if (slotsPerVertex == 0) {
    return true;
  }
  const std::uint32_t used = EntryU16(slots, layout::skin::kSlotCount.offset);
  if (used > slotsPerVertex) {
    return false;
  }
  for (std::uint32_t i = 0; i < slotsPerVertex; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    if (i < used) {
      if (EntryU16(slot, layout::skin::kSlotCount.offset) != used) {
        return false;
      }
    } else if (EntryU32(slot, 0) != 0 || EntryU32(slot, 4) != 0) {
      return false;
    }
  }
  return true;
}

// A vertex's influences as [node, weight] pairs; slots in any other form as they stand.
void DescribeVertex(CJsonOut& out, const StSkinBlock& block, const StSkinPlaces& places,
                    const CGameCloth& document, std::uint64_t vertex) {
  namespace sk = layout::skin;
  const std::uint8_t* slots = block.slots + std::size_t{kSlotSize} * block.slotsPerVertex *
                                                static_cast<std::size_t>(vertex);
  if (!InWrittenForm(slots, block.slotsPerVertex)) {
    out.BeginInlineObject();
    out.Key(key::kSlots);
    out.BeginTuple();
    for (std::uint32_t i = 0; i < block.slotsPerVertex; ++i) {
      WriteEntry(out, document, form::kSlot, slots + std::size_t{kSlotSize} * i);
    }
    out.EndTuple();
    out.EndObject();
    return;
  }
  const std::uint32_t used = block.slotsPerVertex == 0 ? 0 : EntryU16(slots, sk::kSlotCount.offset);
  out.BeginTuple();
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    const std::uint16_t place = EntryU16(slot, sk::kSlotNode.offset);
    out.BeginTuple();
    if (place < places.named.size() && places.named[place]) {
      out.Raw(places.names[place]);
    } else {
      out.Unsigned(place);
    }
    out.Float(EntryU32(slot, sk::kSlotWeight.offset));
    out.EndTuple();
  }
  out.EndTuple();
}

// DescribeVertex's value.
void AppendVertex(CEntryText& out, const StSkinBlock& block, const StSkinPlaces& places,
                  const CGameCloth& document, std::uint64_t vertex) {
  namespace sk = layout::skin;
  const std::uint8_t* slots = block.slots + std::size_t{kSlotSize} * block.slotsPerVertex *
                                                static_cast<std::size_t>(vertex);
  if (!InWrittenForm(slots, block.slotsPerVertex)) {
    out.Text("{\"slots\": [");
    for (std::uint32_t i = 0; i < block.slotsPerVertex; ++i) {
      if (i != 0) {
        out.Separator();
      }
      AppendEntry(out, document, form::kSlot, slots + std::size_t{kSlotSize} * i);
    }
    out.Text("]}");
    return;
  }
  const std::uint32_t used = block.slotsPerVertex == 0 ? 0 : EntryU16(slots, sk::kSlotCount.offset);
  out.Char('[');
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    const std::uint16_t place = EntryU16(slot, sk::kSlotNode.offset);
    if (i != 0) {
      out.Separator();
    }
    out.Char('[');
    if (place < places.named.size() && places.named[place]) {
      out.Text(places.names[place]);
    } else {
      out.Number(place);
    }
    out.Separator();
    out.Float(EntryU32(slot, sk::kSlotWeight.offset));
    out.Char(']');
  }
  out.Char(']');
}

// Vertices' influences as rows (CJsonOut::Rows): each slot's place and weight, -1 and 0 past
// the vertex's influences; false for a vertex in another form than the written one.
bool WriteInfluenceRows(const StSkinBlock& block, std::uint64_t first, std::uint64_t count,
                        std::uint8_t* out) {
  namespace sk = layout::skin;
  const std::uint32_t perVertex = block.slotsPerVertex;
  for (std::uint64_t v = first; v < first + count; ++v) {
    const std::uint8_t* slots =
        block.slots + std::size_t{kSlotSize} * perVertex * static_cast<std::size_t>(v);
    if (!InWrittenForm(slots, perVertex)) {
      return false;
    }
    const std::uint32_t used = perVertex == 0 ? 0 : EntryU16(slots, sk::kSlotCount.offset);
    for (std::uint32_t i = 0; i < perVertex; ++i) {
      const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
      const std::uint32_t place = i < used ? EntryU16(slot, sk::kSlotNode.offset) : 0xFFFFFFFFu;
      StoreU32(out, place);
      StoreU32(out + 4, i < used ? EntryU32(slot, sk::kSlotWeight.offset) : 0);
      out += 8;
    }
  }
  return true;
}

void DescribeSkin(CJsonOut& out, const CGameCloth& document, const StSimMesh& mesh) {
  static const StSkinBlock kNoBlock;
  // The version-2 form holds the skin as one block.
  const StSkinBlock* block = mesh.skinBlocks.empty() ? &kNoBlock : &mesh.skinBlocks.front();
  out.BeginObject();
  for (const StMember& member : MappingOf(EMapping::kSkin).members) {
    out.Key(member.key);
    if (member.codec == ECodec::kInfluences) {
      const std::shared_ptr<const StSkinPlaces> places = PlacesOf(document, *block);
      out.RowEntries(
          block->vertexCount, ListOf::kEntries,
          [&document, block, places](CJsonOut& each, std::uint64_t v) {
            DescribeVertex(each, *block, *places, document, v);
          },
          [&document, block, places](std::string& text, std::uint64_t v,
                                     std::string_view before) {
            CEntryText entry(text, before);
            AppendVertex(entry, *block, *places, document, v);
            entry.Finish();
          },
          [block](std::uint64_t first, std::uint64_t count, std::uint8_t* rows) {
            return WriteInfluenceRows(*block, first, count, rows);
          });
    } else if (member.kind == EValueKind::kU32) {
      out.Unsigned(block->slotsPerVertex);
    } else if (member.at != nullptr) {
      DescribeValue(out, member, const_cast<StSimMesh*>(&mesh), StDumpContext{document});
    } else {  // the block's node list
      auto nodes = std::make_shared<StEntryList>();
      nodes->count = block->referenceCount;
      nodes->raw = block->references;
      nodes->form = member.form;
      WriteEntries(out, document, nodes);
    }
  }
  out.EndObject();
}

// ---- The RCN groups ----------------------------------------------------------------------------

// Where each group's entries begin in the list of all of them.
template <typename Sizes>
std::shared_ptr<const std::vector<std::uint64_t>> GroupStarts(const Sizes& sizes) {
  auto starts = std::make_shared<std::vector<std::uint64_t>>();
  starts->reserve(sizes.size());
  std::uint64_t next = 0;
  for (const std::uint8_t size : sizes) {
    starts->push_back(next);
    next += size;
  }
  return starts;
}

// [value, ...] for each group.
void DescribeGroups(CJsonOut& out, const StRcnGroups* rcn) {
  const auto groupStarts = GroupStarts(rcn->rcnGroupSizes);
  out.GroupedEntries(
      rcn->rcnGroupSizes.size(), ListOf::kEntries,
      [rcn, groupStarts](CJsonOut& each, std::uint64_t g) {
        each.BeginTuple();
        const std::uint64_t start = (*groupStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          each.Signed(rcn->rcnVertexIndices.at(static_cast<std::size_t>(start + e)));
        }
        each.EndTuple();
      },
      [rcn, groupStarts](std::string& text, std::uint64_t g, std::string_view before) {
        CEntryText entry(text, before);
        entry.Char('[');
        const std::uint64_t start = (*groupStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          if (e != 0) {
            entry.Separator();
          }
          entry.Number(rcn->rcnVertexIndices.at(static_cast<std::size_t>(start + e)));
        }
        entry.Char(']');
        entry.Finish();
      },
      rcn->rcnGroupSizes,
      [rcn](std::uint64_t first, std::uint64_t count, std::uint8_t* rows) {
        if (first + count > rcn->rcnVertexIndices.size()) {
          return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
          StoreU32(rows + 4 * i, static_cast<std::uint32_t>(
                                     rcn->rcnVertexIndices[static_cast<std::size_t>(first + i)]));
        }
        return true;
      });
}

// [[group, weight], ...] for each weight group.
void DescribeWeightGroups(CJsonOut& out, const CGameCloth& document, const StRcnGroups* rcn) {
  const auto weightStarts = GroupStarts(rcn->rcnWeightGroupSizes);
  auto entry = [rcn](std::uint64_t at, std::uint8_t* bytes) {
    namespace rs = layout::rcn_sub_obj;
    const StRcnWeight& weight = rcn->rcnWeights.at(static_cast<std::size_t>(at));
    StoreU32(bytes + rs::kWeightGroup.offset, static_cast<std::uint32_t>(weight.group));
    StoreU32(bytes + rs::kWeight.offset, weight.weight);
  };
  out.GroupedEntries(
      rcn->rcnWeightGroupSizes.size(), ListOf::kEntries,
      [&document, rcn, weightStarts, entry](CJsonOut& each, std::uint64_t g) {
        each.BeginTuple();
        const std::uint64_t start = (*weightStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnWeightGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          std::uint8_t bytes[8] = {};
          entry(start + e, bytes);
          WriteEntry(each, document, form::kRcnWeight, bytes);
        }
        each.EndTuple();
      },
      [&document, rcn, weightStarts, entry](std::string& text, std::uint64_t g,
                                            std::string_view before) {
        CEntryText weights(text, before);
        weights.Char('[');
        const std::uint64_t start = (*weightStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnWeightGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          if (e != 0) {
            weights.Separator();
          }
          std::uint8_t bytes[8] = {};
          entry(start + e, bytes);
          AppendEntry(weights, document, form::kRcnWeight, bytes);
        }
        weights.Char(']');
        weights.Finish();
      },
      rcn->rcnWeightGroupSizes,
      [rcn, entry](std::uint64_t first, std::uint64_t count, std::uint8_t* rows) {
        if (first + count > rcn->rcnWeights.size()) {
          return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
          entry(first + i, rows + form::kRcnWeight.entrySize * i);
        }
        return true;
      });
}

// ---- Objects by their mappings ---------------------------------------------------------------

// Whether an optional member holds something to write (an optional member is written where its
// condition holds and it is not empty).
bool HoldsSomething(const StMember& member, const void* record) {
  if (member.kind == EValueKind::kKinds) {
    const auto& mesh = *static_cast<const StSimMesh*>(record);
    for (const StConstraintLayout& kind : kConstraintLayouts) {
      if (mesh.FindConstraintIndex(kind.kind) >= 0) {
        return true;
      }
    }
    return false;
  }
  return true;
}

void DescribeValue(CJsonOut& out, const StMember& member, void* record,
                   const StDumpContext& context) {
  const CGameCloth& document = context.document;
  const StValueRef ref =
      member.at != nullptr ? member.at(record, EAccess::kRead) : StValueRef{};
  auto word = [&] { return *static_cast<const std::uint32_t*>(ref.at); };
  auto signedWord = [&] { return *static_cast<const std::int32_t*>(ref.at); };
  switch (member.kind) {
    case EValueKind::kU16:
    case EValueKind::kU32:
    case EValueKind::kMeshIndex:
      out.Unsigned(word());
      return;
    case EValueKind::kI16:
    case EValueKind::kI32:
      out.Signed(signedWord());
      return;
    case EValueKind::kF32:
      out.Float(word());
      return;
    case EValueKind::kBool:
      out.Bool(*static_cast<const bool*>(ref.at));
      return;
    case EValueKind::kFixedPart:
      out.Unsigned(word() == kShortFixedPart ? kShortFixedPart : kLongFixedPart);
      return;
    case EValueKind::kText:
      WriteText(out, *static_cast<const std::string_view*>(ref.at));
      return;
    case EValueKind::kStringName:
      WriteStringRef(out, document, signedWord());
      return;
    case EValueKind::kNodeName:
      WriteNodeRef(out, document, signedWord());
      return;
    case EValueKind::kTagType: {
      // A tag written as its bare header shows its type by number; every other by name.
      const std::string_view name = TagName(word());
      if (context.tagType == kNoTagType || name.empty()) {
        out.Unsigned(word());
      } else {
        out.String(name);
      }
      return;
    }
    case EValueKind::kCopyType: {
      const std::int32_t copied = signedWord();
      const std::string_view name = copied >= 0 ? TagName(static_cast<std::uint32_t>(copied)) : "";
      if (name.empty()) {
        out.Signed(copied);
      } else {
        out.String(name);
      }
      return;
    }
    case EValueKind::kFloats:
      out.BeginTuple();
      for (std::size_t i = 0; i < ref.count; ++i) {
        out.Float(static_cast<const F32Bits*>(ref.at)[i]);
      }
      out.EndTuple();
      return;
    case EValueKind::kEntries: {
      auto list = std::make_shared<StEntryList>();
      list->form = member.form != nullptr ? member.form : &ConstraintEntryForm(context.kind);
      if (ref.store == StValueRef::EStore::kEntries) {
        list->entries = static_cast<const CFileEntries*>(ref.at);
        list->count = list->entries->size();
      } else {
        list->list = ref.list;
        list->record = ref.at;
        list->count = ref.list->count(ref.at);
      }
      WriteEntries(out, document, list);
      return;
    }
    case EValueKind::kObject:
      if (member.object == EMapping::kSkin) {
        DescribeSkin(out, document, *static_cast<const StSimMesh*>(record));
      } else if (member.object == EMapping::kRcnGroups) {
        const auto* rcn = static_cast<const StRcnGroups*>(ref.at);
        out.BeginObject();
        for (const StMember& groups : MappingOf(EMapping::kRcnGroups).members) {
          out.Key(groups.key);
          if (groups.codec == ECodec::kGroups) {
            DescribeGroups(out, rcn);
          } else {
            DescribeWeightGroups(out, document, rcn);
          }
        }
        out.EndObject();
      } else {
        out.BeginObject();
        DescribeMembers(out, MappingOf(member.object), ref.at, context);
        out.EndObject();
      }
      return;
    case EValueKind::kObjects: {
      const auto* records = static_cast<const std::vector<StColVtxGroup>*>(ref.at);
      const StMapping* mapping = &MappingOf(member.object);
      out.List(records->size(), ListOf::kEntries,
               [&document, records, mapping](CJsonOut& each, std::uint64_t g) {
                 each.BeginObject();
                 DescribeMembers(
                     each, *mapping,
                     const_cast<StColVtxGroup*>(&(*records)[static_cast<std::size_t>(g)]),
                     StDumpContext{document});
                 each.EndObject();
               });
      return;
    }
    case EValueKind::kKinds: {
      auto& mesh = *static_cast<StSimMesh*>(ref.at);
      out.BeginObject();
      for (const StConstraintLayout& kind : kConstraintLayouts) {
        const std::int32_t index = mesh.FindConstraintIndex(kind.kind);
        if (index >= 0) {
          out.Key(kind.name);
          StDumpContext ofKind = context;
          ofKind.kind = kind.kind;
          out.BeginObject();
          DescribeMembers(out, MappingOf(member.object),
                          &mesh.constraints[static_cast<std::size_t>(index)], ofKind);
          out.EndObject();
        }
      }
      out.EndObject();
      return;
    }
    case EValueKind::kFormat:
    case EValueKind::kTexts:
    case EValueKind::kCodec:
      return;  // the document's and the tree's, written by their own describers
  }
}

void DescribeMembers(CJsonOut& out, const StMapping& mapping, void* record,
                     const StDumpContext& context) {
  for (const StMember& member : mapping.members) {
    // A tag's children are the tag codec's to write.
    if (member.codec == ECodec::kTree ||
        !ConditionHolds(member, context.meshTypes, context.tagType, context.kind) ||
        (!member.required && !HoldsSomething(member, record))) {
      continue;
    }
    out.Key(member.key);
    DescribeValue(out, member, record, context);
  }
}

// ---- The tables and the tree ------------------------------------------------------------------

// The string table or the node table, every entry in order.
void DescribeTables(CJsonOut& out, const CGameCloth& document, const StMember& member) {
  if (member.key == key::kStrings) {
    out.List(document.stringTable.size(), ListOf::kScalars,
             [&document](CJsonOut& each, std::uint64_t i) {
               WriteText(each, document.stringTable[static_cast<std::size_t>(i)]);
             });
  } else {
    out.List(document.nodeTable.size(), ListOf::kScalars,
             [&document](CJsonOut& each, std::uint64_t i) {
               WriteText(each, document.nodeTable[static_cast<std::size_t>(i)].name);
             });
  }
}

void DescribeTag(CJsonOut& out, const CJsonSource& source, const StTag& tag);

void DescribeChildren(CJsonOut& out, const CJsonSource& source, const StTag& parent) {
  const StTag* held = &parent;
  out.List(parent.Children().size(), ListOf::kEntries,
           [&source, held](CJsonOut& each, std::uint64_t i) {
             DescribeTag(each, source, held->Children()[static_cast<std::size_t>(i)]);
           });
}

// A tag: its type alone when it shows nothing of its own and no children; else an object on one
// line of the tag mapping's members.
void DescribeTag(CJsonOut& out, const CJsonSource& source, const StTag& tag) {
  const CGameCloth& document = source.Document();
  const bool bare = WritingOf(tag) != TagWriting::kEncoded;
  StTagValues values;
  values.type = tag.eType;
  const bool own = !bare && tag.eType < 64 && (kTagsWithValues & TypeBit(tag.eType)) != 0;
  StDumpContext context{document};
  context.tagType = bare ? kNoTagType : tag.eType;
  // The tables' children are the tables, written with them.
  const bool rebuilt = tag.eType == kTagStrTbl || tag.eType == kTagNodeTbl;
  const bool children = !rebuilt && !tag.Children().empty();
  const StMapping& mapping = MappingOf(EMapping::kTag);
  if (!own && !children) {
    DescribeValue(out, mapping.members[0], &values, context);
    return;
  }
  if (own) {
    if (tag.simMesh != nullptr) {
      values.mesh = tag.simMesh->recordIndex;
    }
    if (tag.eType == kTagString) {
      values.text = tag.Label();
    } else if (tag.eType == kTagCopyNode) {
      values.copies = tag.CopyIndex();
    } else if (const StCapsule* capsule = document.CapsuleOf(tag)) {
      values.capsule = *capsule;
    }
  } else {
    // Its type alone, by the type's rule: the members of a type with values are not its.
    StDumpContext typeOnly{document};
    typeOnly.tagType = context.tagType;
    out.BeginInlineObject();
    out.Key(mapping.members[0].key);
    DescribeValue(out, mapping.members[0], &values, typeOnly);
    out.Key(key::kChildren);
    DescribeChildren(out, source, tag);
    out.EndObject();
    return;
  }
  out.BeginInlineObject();
  DescribeMembers(out, mapping, &values, context);
  if (children) {
    out.Key(key::kChildren);
    DescribeChildren(out, source, tag);
  }
  out.EndObject();
}

}  // namespace

void DescribeDocument(const CJsonSource& source, CJsonOut& out) {
  const CGameCloth& document = source.Document();
  out.BeginObject();
  for (const StMember& member : MappingOf(EMapping::kDocument).members) {
    out.Key(member.key);
    if (member.kind == EValueKind::kFormat) {
      out.String(kFormatName);
    } else if (member.kind == EValueKind::kTexts) {
      DescribeTables(out, document, member);
    } else if (member.kind == EValueKind::kObjects) {
      out.List(source.MeshCount(), ListOf::kEntries, [&source](CJsonOut& each, std::uint64_t i) {
        DescribeMesh(source, static_cast<std::size_t>(i), each);
      });
    } else {
      DescribeChildren(out, source, source.Root());
    }
  }
  out.EndObject();
}

void DescribeMesh(const CJsonSource& source, std::size_t record, CJsonOut& out) {
  StDumpContext context{source.Document()};
  context.meshTypes = source.TypesOf(record);
  out.BeginObject();
  DescribeMembers(out, MappingOf(EMapping::kMesh), const_cast<StSimMesh*>(&source.Mesh(record)),
                  context);
  out.EndObject();
}

bool DescribeTagAt(const CJsonSource& source, std::uint64_t offset, CJsonOut& out) {
  std::vector<const StTag*> pending = {&source.Root()};
  const StTag* tag = nullptr;
  while (!pending.empty() && tag == nullptr) {
    const StTag* next = pending.back();
    pending.pop_back();
    if (next->FilePosition() == offset) {
      tag = next;
    }
    for (const StTag& child : next->Children()) {
      pending.push_back(&child);
    }
  }
  if (tag == nullptr) {
    return false;
  }
  const CGameCloth& document = source.Document();
  const bool bare = WritingOf(*tag) != TagWriting::kEncoded;
  out.BeginObject();
  if (tag->eType == kTagStrTbl || tag->eType == kTagNodeTbl) {
    // The whole table, as every table tag writes it.
    for (const StMember& member : MappingOf(EMapping::kDocument).members) {
      if (member.key == (tag->eType == kTagStrTbl ? key::kStrings : key::kNodes)) {
        out.Key(member.key);
        DescribeTables(out, document, member);
      }
    }
  } else if (!bare && tag->eType < 64 && (kTagsWithValues & TypeBit(tag->eType)) != 0 &&
             tag->eType != kTagSimMesh && tag->eType != kTagSimLine) {
    out.Key(key::kTree);
    DescribeTag(out, source, *tag);
  } else if (!bare && tag->simMesh != nullptr && tag->eType < 64) {
    // The sections of its mesh that a tag of its type writes.
    StDumpContext context{document};
    context.meshTypes = TypeBit(tag->eType);
    out.Key(key::kMeshes);
    out.BeginObject();
    DescribeMembers(out, MappingOf(EMapping::kMesh), tag->simMesh, context);
    out.EndObject();
  }
  out.EndObject();
  return true;
}

void WriteJson(const CJsonSource& source, COutputSink& sink, bool entriesAsText) {
  CJsonTextWriter writer(sink, entriesAsText);
  DescribeDocument(source, writer);
  writer.Finish();
}

}  // namespace qvrjson
