#include "json/json_build.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/reason.h"
#include "document/records.h"
#include "document/tag.h"
#include "json/json_build_state.h"
#include "json/json_form.h"
#include "json/json_mapping.h"
#include "json/json_source.h"
#include "json/json_text.h"
#include "json/json_values.h"
#include "writer/document_encoding.h"

namespace qvrjson {

namespace {

// A pointer as a message shows it: one longer than a line (a tag nested hundreds of levels deep)
// keeps its first and last tokens, and says how many it leaves out between them.
std::string ShownPointer(const std::string& pointer) {
  constexpr std::size_t kMostShown = 160;
  constexpr std::size_t kHeadShown = 60;
  if (pointer.size() <= kMostShown) {
    return pointer;
  }
  // The head ends, and the tail begins, at a token's '/'.
  std::size_t headEnd = pointer.rfind('/', kHeadShown);
  std::size_t tailStart = pointer.find('/', pointer.size() - (kMostShown - kHeadShown));
  if (headEnd == std::string::npos || headEnd == 0 || tailStart == std::string::npos ||
      tailStart <= headEnd) {
    return pointer;
  }
  const auto left = static_cast<std::size_t>(
      std::count(pointer.begin() + static_cast<std::ptrdiff_t>(headEnd),
                 pointer.begin() + static_cast<std::ptrdiff_t>(tailStart), '/'));
  return pointer.substr(0, headEnd) + "/…(" + std::to_string(left) + " more tokens)…" +
         pointer.substr(tailStart);
}

}  // namespace

std::string CJsonError::Text() const {
  if (line.has_value()) {
    return "line " + std::to_string(*line) + ", column " + std::to_string(*column) + ": " + what();
  }
  return (pointer.empty() ? std::string("the document") : ShownPointer(pointer)) + ": " + what();
}

namespace {

using Json = nlohmann::json;

// How a document's lists are read: straight from the text where they are plain, or all by the
// reader (which the tests compare with the first).
enum class EListReading : std::uint8_t { kDirect, kByReader };

// ---- Where the reader is -----------------------------------------------------------------------
//
// An object of a mapping is read by its mapping: each key is found by name in the mapping's key
// table, each value goes where the member's accessor says, and the members the mapping requires
// are checked when it closes. The shapes that are no plain members have frames of their own.

enum class EFrame : std::uint8_t {
  kTop,      // before the document
  kObject,   // an object of a mapping
  kObjects,  // a list of objects of a mapping (meshes, collision groups)
  kKinds,    // a mesh's constraints, a member for each kind
  kStrings,
  kNodes,
  kBytesText,  // {"bytes": ...} in place of a text
  kEntryList,  // a list of entries of a form
  kEntry,      // one entry's fields
  kFloats,     // a fixed number of floats
  kInfluences,
  kVertexPairs,  // a vertex's [node, weight] pairs
  kPair,
  kRawVertex,  // {"slots": ...}
  kRawSlots,
  kGroups,
  kGroup,
  kWeightGroups,
  kWeightGroup,
  kTags,
};

// What a value in a place must be.
enum class ESlot : std::uint8_t {
  kFormat,     // the format's name
  kText,       // a string, or {"bytes": ...}
  kStringRef,  // a name of the string table
  kNodeRef,    // a name of the node table
  kSkinPlace,  // a node of the skin's node list
  kU16,
  kU32,
  kI32,
  kI16,
  kF32,
  kBool,
  kTagType,   // a tag type's name or number
  kCopyType,  // a Copy_Node's: a type's name or a signed 16-bit number
  kTag,       // a tag: its type, or an object
  kVertex,    // a skin vertex: its influences, or {"slots": ...}
  kObject,
  kArray,
};

struct StSlot {
  ESlot kind;
  EFrame child = EFrame::kTop;  // the frame an object or array opens
};

const char* ExpectedText(ESlot slot) {
  switch (slot) {
    case ESlot::kFormat:
      return "the string \"qvr JSON 1\"";
    case ESlot::kText:
      return "a text: a string, or {\"bytes\": ...}";
    case ESlot::kStringRef:
      return "a name of the string table: its text, null for none, or its position";
    case ESlot::kNodeRef:
      return "a node's name: its text, null for none, or its position in the node table";
    case ESlot::kSkinPlace:
      return "a node of the skin's node list: its name or its position in the list";
    case ESlot::kU16:
      return "an unsigned 16-bit integer";
    case ESlot::kU32:
      return "an unsigned 32-bit integer";
    case ESlot::kI32:
      return "a signed 32-bit integer";
    case ESlot::kI16:
      return "a signed 16-bit integer";
    case ESlot::kF32:
      return "a float: a number, \"Infinity\", \"-Infinity\", \"NaN\" or \"NaN:0x\" and eight "
             "hexadecimal digits";
    case ESlot::kBool:
      return "true or false";
    case ESlot::kTagType:
      return "a tag type: its name or its number";
    case ESlot::kCopyType:
      return "the type a Copy_Node stands for: its name or a signed 16-bit number";
    case ESlot::kTag:
      return "a tag: its type's name or number, or an object";
    case ESlot::kVertex:
      return "a vertex's influences: an array of [node, weight] pairs, or {\"slots\": ...}";
    case ESlot::kObject:
      return "an object";
    case ESlot::kArray:
      return "an array";
  }
  return "";
}


// A skin as it is read.
struct StSkinState {
  std::vector<std::uint8_t> nodes;  // i32 node positions
  // The first place of each name (views of the document's node names).
  std::unordered_map<std::string_view, std::uint16_t> placeOfName;
  std::uint32_t slotsPerVertex = 0;
  // The slots each vertex was given, vertex after vertex, and their number for each vertex (a
  // u32 each): the zero slots after them are written, not held, so that a small document that
  // implies many of them costs what it says.
  std::vector<std::uint8_t> slots;
  std::vector<std::uint8_t> heldSlots;
  std::uint64_t vertices = 0;
  std::uint64_t vectorsA = 0;
  std::uint64_t vectorsB = 0;
};


struct StFrame {
  EFrame kind = EFrame::kTop;
  bool object = false;
  const StMapping* mapping = nullptr;  // kObject, kRawVertex, kBytesText: its members
  std::size_t member = 0;  // objects: the member being read, found by its key
  std::string key;
  std::uint64_t index = 0;  // arrays: the entry being read
  std::uint64_t seen = 0;   // objects: the members read, a bit each

  void* record = nullptr;         // kObject: what its members' accessors take
  const StMember* of = nullptr;   // the member whose value the frame is
  StSimMesh* mesh = nullptr;
  std::size_t meshIndex = 0;
  StTag* tag = nullptr;
  int depth = 0;  // kTags: the depth of the tags it holds
  // A tag's object: its place in the tree's pre-order (the root 0), and its values as given:
  // the tag takes them as it closes, since its members come in any order and a String holds no
  // children where they would lie.
  std::uint64_t tagNumber = 0;
  StTagValues values;
  ConstraintKind constraintKind = ConstraintKind::kStandard;  // a constraint's object
  const StEntryForm* form = nullptr;
  std::vector<std::uint8_t> owned;             // kEntryList, kWeightGroup: the entries
  std::vector<std::uint8_t>* bytes = nullptr;  // kEntry, kRawSlots, kVertexPairs: written into
  std::uint64_t start = 0;                     // kEntry, kVertexPairs: where it begins in them
  F32Bits* floats = nullptr;                   // kFloats
  std::size_t floatCount = 0;
  StFrame* skinFrame = nullptr;
  std::unique_ptr<StSkinState> skin;  // the skin's object

  const StMember& Member() const { return mapping->members[member]; }
  bool Is(EMapping id) const { return kind == EFrame::kObject && mapping->id == id; }
};

std::string KeyList(std::span<const StMember> members) {
  std::string list;
  for (const StMember& each : members) {
    list += (list.empty() ? "" : ", ") + std::string(each.key);
  }
  return list;
}

std::string KindList() {
  std::string list;
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    list += (list.empty() ? "" : ", ") + std::string(kind.name);
  }
  return list;
}

// The least text a mesh takes in a document that builds: {"vertexCount":0,"auxValue":0} and
// its tag, {"type":5,"mesh":0}.
constexpr std::size_t kLeastTextOfMesh = 48;

constexpr std::uint64_t Bit(std::size_t position) {
  return std::uint64_t{1} << position;
}

// The type of a tag by its name in the registry; none for another name.
std::optional<std::uint32_t> TypeNamed(std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  for (std::uint32_t eType = 0; eType < kTagTypes.size(); ++eType) {
    if (kTagTypes[eType].name == name) {
      return eType;
    }
  }
  return std::nullopt;
}

bool HasValuesOfItsOwn(std::uint32_t eType) {
  return eType < 64 && (kTagsWithValues & TypeBit(eType)) != 0;
}

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// What a member's value must be.
StSlot SlotOfMember(const StMember& member) {
  auto list = [](EFrame child) { return StSlot{ESlot::kArray, child}; };
  switch (member.kind) {
    case EValueKind::kFormat:
      return {ESlot::kFormat};
    case EValueKind::kU16:
      return {ESlot::kU16};
    case EValueKind::kU32:
    case EValueKind::kMeshIndex:
    case EValueKind::kFixedPart:
      return {ESlot::kU32};
    case EValueKind::kI16:
      return {ESlot::kI16};
    case EValueKind::kI32:
      return {ESlot::kI32};
    case EValueKind::kF32:
      return {ESlot::kF32};
    case EValueKind::kBool:
      return {ESlot::kBool};
    case EValueKind::kText:
      return {ESlot::kText};
    case EValueKind::kStringName:
      return {ESlot::kStringRef};
    case EValueKind::kNodeName:
      return {ESlot::kNodeRef};
    case EValueKind::kTagType:
      return {ESlot::kTagType};
    case EValueKind::kCopyType:
      return {ESlot::kCopyType};
    case EValueKind::kTexts:
      return list(member.key == key::kStrings ? EFrame::kStrings : EFrame::kNodes);
    case EValueKind::kFloats:
      return list(EFrame::kFloats);
    case EValueKind::kEntries:
      return list(EFrame::kEntryList);
    case EValueKind::kObject:
      return {ESlot::kObject, EFrame::kObject};
    case EValueKind::kObjects:
      return list(EFrame::kObjects);
    case EValueKind::kKinds:
      return {ESlot::kObject, EFrame::kKinds};
    case EValueKind::kCodec:
      switch (member.codec) {
        case ECodec::kInfluences:
          return list(EFrame::kInfluences);
        case ECodec::kGroups:
          return list(EFrame::kGroups);
        case ECodec::kWeightGroups:
          return list(EFrame::kWeightGroups);
        case ECodec::kTree:
        case ECodec::kNone:
          return list(EFrame::kTags);
      }
  }
  return {ESlot::kObject};
}

// ---- The builder -------------------------------------------------------------------------------

class CBuilder {
 public:
  CBuilder(CTextWindow& text, CConsole& console, const StLimits& limits, EListReading reading)
      : text_(text), reading_(reading), limits_(limits) {
    state_.document = std::make_shared<CGameCloth>(std::span<const std::uint8_t>(), console, limits);
    CGameCloth& document = *state_.document;
    document.CreateSubParsers();
    document.recordForm = RecordForm::kVersion2;
    auto root = std::make_unique<StTag>();
    root->eType = kTagRoot;
    document.rootTag = std::move(root);
    // Frames are never moved: children keep pointers to the frames they fill. Each level of
    // tags takes two (its tag and the list of its children).
    frames_.reserve(kMaxFrames());
    frames_.emplace_back();
  }

  // The SAX interface. After a string, a literal, a '[', a ']' or a '}' the reader has read
  // nothing further (after a number it has: the character that ends it), and the builder reads
  // on where a list it reads straight from the text goes on.
  bool null() {
    Scalar(StValue{});
    ReadAhead(true);
    return true;
  }
  bool boolean(bool value) {
    StValue v;
    v.kind = StValue::Kind::kBool;
    v.boolean = value;
    Scalar(v);
    ReadAhead(true);
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    StValue v;
    v.kind = StValue::Kind::kSigned;
    v.signedValue = value;
    Scalar(v);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    StValue v;
    v.kind = StValue::Kind::kUnsigned;
    v.unsignedValue = value;
    Scalar(v);
    return true;
  }
  bool number_float(Json::number_float_t /*value*/, const Json::string_t& text) {
    StValue v;
    v.kind = StValue::Kind::kFloat;
    v.text = text;
    Scalar(v);
    return true;
  }
  bool string(Json::string_t& text) {
    StValue v;
    v.kind = StValue::Kind::kString;
    v.text = text;
    Scalar(v);
    ReadAhead(true);
    return true;
  }
  bool binary(Json::binary_t& /*bytes*/) { Fail("binary values are not JSON text"); }
  bool start_object(std::size_t /*count*/) {
    Open(true);
    return true;
  }
  bool key(Json::string_t& name) {
    Key(name);
    return true;
  }
  // After a '[' or the ']' or '}' of an entry the reader has read nothing further: the place
  // is right after it.
  bool end_object() {
    Close();
    ReadAhead(true);
    return true;
  }
  bool start_array(std::size_t /*count*/) {
    Open(false);
    ReadAhead(false);
    return true;
  }
  bool end_array() {
    Close();
    ReadAhead(true);
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last,
                   const nlohmann::detail::exception& error) {
    if (error.id == kNumberOverflow) {
      // A number beyond a double's range, which the reader does not hand over: the value's own
      // place says what was expected there.
      StValue v;
      v.kind = StValue::Kind::kFloat;
      v.text = last;
      Scalar(v);
      Fail("the number " + last + " lies beyond the range of any number the form holds");
    }
    // The reader's message after its own prefix and place. The place is given anew here: the
    // reader counts the characters it took (the end of the text as one), and not those the
    // builder read itself. It stopped at the last one it took.
    std::string what = error.what();
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) {
      what = what.substr(colon + 2);
    }
    const std::uint64_t taken = position + skipped_;
    SyntaxError(text_.PlaceOf(taken == 0 ? 0 : taken - 1), what);
  }

  // The events of another producer than the text's reader.
  void Scalar(const StValue& value);
  void Open(bool object);
  void Key(std::string_view name);
  void Close();
  // Whether the value at this place is a float (which a float's bits then stand for).
  bool TakesFloat() const { return SlotAt().kind == ESlot::kF32; }
  // Whole lists (CJsonEventBuilder::Rows and Influences): false, with nothing taken, where
  // their values given one by one would not all be taken as they are.
  bool TakeRows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                std::span<const StRowField> fields, bool entryArrays, bool lasting);
  // Whether the value at this place is a list that TakeRows may take: a list of entries of a
  // form, or an RCN group.
  bool TakesRows() const {
    const StFrame& f = frames_.back();
    return f.kind == EFrame::kGroups || f.kind == EFrame::kWeightGroups ||
           (f.kind == EFrame::kObject && f.Member().kind == EValueKind::kEntries &&
            f.Member().at != nullptr);
  }
  bool TakeInfluences(const std::int32_t* nodes, const std::uint32_t* weights,
                      std::uint64_t vertices, std::uint64_t slots);
  // All of an RCN block's groups given whole (CJsonEventBuilder::Groups).
  bool TakeGroups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows,
                  std::uint64_t count, std::size_t rowBytes, std::span<const StRowField> fields,
                  bool entryArrays);

  // The bytes the lists taken whole take as the file's entries.
  std::uint64_t TakenEntryBytes() const { return takenEntryBytes_; }

  std::shared_ptr<CGameCloth> Finish() {
    if (frames_.size() != 1 || frames_.back().index == 0) {
      throw CJsonError("", "the document is not complete: an object or array is still open");
    }
    return FinishBuild(state_);
  }

 private:
  // nlohmann-json's out_of_range error for a number beyond a double's range.
  static constexpr int kNumberOverflow = 406;

  [[noreturn]] void SyntaxError(const char* at, const std::string& what) const {
    const auto [line, column] = text_.LineAndColumn(at);
    throw CJsonError(line, column, what);
  }

  // Reads the list's plain entries straight from the text (see CPlainText), from right after
  // its '[' or, `afterEntry`, right after an entry the reader read.
  void ReadAhead(bool afterEntry);
  // Leaves the place to the reader, counting what the builder read since `started`.
  void Leave(const char* started, const char* place);
  // Moves the window on from where the builder is, which stays its place; false when it could
  // not move.
  bool MoveOn(CPlainText& text, const char*& started);
  bool ReadEntry(StFrame& list, CPlainText& text);
  bool TryPutField(std::uint8_t* entry, const StEntryField& field, const StValue& v) const;
  std::size_t kMaxFrames() const {
    return 2 * static_cast<std::size_t>(limits_.maxNestingDepth) + 32;
  }
  StFrame& Top() { return frames_.back(); }
  CGameCloth& Document() { return *state_.document; }

  // ---- Places and failures ----

  // The JSON Pointer of the value being read, or of the frame at `depth`'s own value.
  std::string Pointer(std::size_t depth) const {
    std::string pointer;
    for (std::size_t i = 1; i < depth && i < frames_.size(); ++i) {
      const StFrame& frame = frames_[i];
      pointer.push_back('/');
      pointer += frame.object ? PointerToken(frame.key) : std::to_string(frame.index);
    }
    return pointer;
  }
  std::string Here() const { return Pointer(frames_.size()); }
  // The pointer of the frame on top itself (an object or array as a whole).
  std::string TopPointer() const { return Pointer(frames_.size() - 1); }

  [[noreturn]] void Fail(const std::string& what) const { throw CJsonError(Here(), what); }
  [[noreturn]] void FailTop(const std::string& what) const { throw CJsonError(TopPointer(), what); }
  [[noreturn]] void Expected(ESlot slot, const std::string& found) const {
    Fail("expected " + std::string(ExpectedText(slot)) + ", not " + found);
  }

  // ---- What each place holds ----

  StSlot SlotAt() const;
  void StoreMember(StFrame& f, const StValue& v);
  void OpenObject(StFrame& parent, StFrame& f);

  // Conversions of a scalar for its slot.
  std::uint64_t Unsigned(const StValue& v, ESlot slot, std::uint64_t most) const;
  std::int64_t Signed(const StValue& v, ESlot slot, std::int64_t least, std::int64_t most) const;
  F32Bits Float(const StValue& v) const;
  std::string TextOf(const StValue& v, ESlot slot) const;
  std::int32_t StringRef(const StValue& v);
  std::int32_t NodeRef(const StValue& v) const;
  std::uint16_t SkinPlace(const StValue& v, const StSkinState& skin) const;
  std::uint32_t TagType(const StValue& v) const;

  void PutField(std::vector<std::uint8_t>& bytes, std::uint64_t entry, const StEntryField& field,
                const StValue& v);
  void TakeEntries(StFrame& parent, StFrame& list);
  // `opened`: the tag is the object on top, whose own pointer names it; else the value being read.
  StTag& NewTag(StTag& parent, std::uint32_t eType, int depth, bool opened = false);
  void CloseObject(StFrame& frame);
  void CloseTag(StFrame& frame);
  void CloseSkin(StFrame& frame);
  // Whether one more vertex's slots fit in a file; CheckSlotsFit fails where they do not: at
  // the skin's slotsPerVertex when one vertex's alone do not, else at the vertex.
  bool SlotsFit(const StSkinState& skin) const {
    return (skin.vertices + 1) * std::uint64_t{layout::skin::kSlots.entrySize} *
               skin.slotsPerVertex <=
           limits_.maxOutputBytes;
  }
  void CheckSlotsFit(const StSkinState& skin, const StFrame* skinFrame) const;
  static void HoldSlots(StSkinState& skin, std::uint32_t held) {
    skin.heldSlots.resize(skin.heldSlots.size() + 4);
    PutLittleEndian(skin.heldSlots.data() + skin.heldSlots.size() - 4, held, 4);
    ++skin.vertices;
  }

  // Whether the rows' values would all be taken as they are at the form's fields, and whether
  // they are laid out as its entries.
  bool RowsFit(const StEntryForm& form, const std::uint8_t* rows, std::uint64_t count,
               std::size_t rowBytes, std::span<const StRowField> fields, bool& asEntries) const;
  // An RCN group given whole: its values, or its [group, weight] entries.
  bool TakeGroup(StFrame& f, const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                 std::span<const StRowField> fields, bool entryArrays);
  // Appends entries of the form (kSigned values or kRcnWeight entries) and their groups' sizes
  // to the mesh's RCN groups.
  static void AppendGroups(StRcnGroups& rcn, bool weights, std::span<const std::uint8_t> entries,
                           std::span<const std::uint8_t> sizes);


  CTextWindow& text_;
  EListReading reading_;
  std::uint64_t skipped_ = 0;  // characters the builder read past the reader
  StLimits limits_;
  StBuildState state_;
  std::vector<StFrame> frames_;
  std::uint64_t tagsMade_ = 0;
  std::vector<std::uint8_t> groupEntries_;  // TakeGroup's entries, kept for the next group
  std::uint64_t takenEntryBytes_ = 0;
};

// ---- Slots -------------------------------------------------------------------------------------

StSlot CBuilder::SlotAt() const {
  const StFrame& f = frames_.back();
  auto list = [](EFrame child) { return StSlot{ESlot::kArray, child}; };
  auto field = [&](const StEntryForm& form, std::uint64_t at) {
    if (at >= form.fieldCount) {
      return StSlot{ESlot::kArray};  // one value too many: Scalar and Open say so
    }
    switch (form.fields[at].scalar) {
      case EScalar::kU16:
        return StSlot{ESlot::kU16};
      case EScalar::kU32:
        return StSlot{ESlot::kU32};
      case EScalar::kI32:
        return StSlot{ESlot::kI32};
      case EScalar::kF32:
        return StSlot{ESlot::kF32};
      case EScalar::kNodeRef:
        return StSlot{ESlot::kNodeRef};
    }
    return StSlot{ESlot::kI32};
  };
  switch (f.kind) {
    case EFrame::kTop:
    case EFrame::kObjects:
    case EFrame::kKinds:
      return {ESlot::kObject, EFrame::kObject};
    case EFrame::kObject:
      return SlotOfMember(f.Member());
    case EFrame::kStrings:
    case EFrame::kNodes:
    case EFrame::kBytesText:  // its string is taken as it stands
      return {ESlot::kText};
    case EFrame::kEntryList:
      return f.form->Scalar() ? field(*f.form, 0) : list(EFrame::kEntry);
    case EFrame::kEntry:
      return field(*f.form, f.index);
    case EFrame::kFloats:
      return f.index < f.floatCount ? StSlot{ESlot::kF32} : StSlot{ESlot::kArray};
    case EFrame::kInfluences:
      return {ESlot::kVertex};
    case EFrame::kVertexPairs:
      return list(EFrame::kPair);
    case EFrame::kPair:
      return f.index == 0 ? StSlot{ESlot::kSkinPlace}
                          : (f.index == 1 ? StSlot{ESlot::kF32} : StSlot{ESlot::kArray});
    case EFrame::kRawVertex:
      return list(EFrame::kRawSlots);
    case EFrame::kRawSlots:
      return list(EFrame::kEntry);
    case EFrame::kGroups:
      return list(EFrame::kGroup);
    case EFrame::kGroup:
      return {ESlot::kI32};
    case EFrame::kWeightGroups:
      return list(EFrame::kWeightGroup);
    case EFrame::kWeightGroup:
      return list(EFrame::kEntry);
    case EFrame::kTags:
      return {ESlot::kTag};
  }
  return {ESlot::kObject};
}

// ---- Conversions -------------------------------------------------------------------------------

std::uint64_t CBuilder::Unsigned(const StValue& v, ESlot slot, std::uint64_t most) const {
  if (const auto value = TryUnsigned(v, most)) {
    return *value;
  }
  Expected(slot, Found(v));
}

std::int64_t CBuilder::Signed(const StValue& v, ESlot slot, std::int64_t least,
                              std::int64_t most) const {
  if (const auto value = TrySigned(v, least, most)) {
    return *value;
  }
  Expected(slot, Found(v));
}

F32Bits CBuilder::Float(const StValue& v) const {
  if (const auto bits = TryFloat(v)) {
    return *bits;
  }
  if (v.kind == StValue::Kind::kFloat) {
    Fail("expected a float, not " + Found(v) + ", which lies beyond a 32-bit float's range");
  }
  Expected(ESlot::kF32, Found(v));
}

std::string CBuilder::TextOf(const StValue& v, ESlot slot) const {
  if (v.kind != StValue::Kind::kString) {
    Expected(slot, Found(v));
  }
  // Every text of the format ends at its zero byte.
  if (v.text.find('\0') != std::string_view::npos) {
    Fail("a text holds no zero byte (U+0000)");
  }
  return std::string(v.text);
}

std::int32_t CBuilder::StringRef(const StValue& v) {
  if (v.kind == StValue::Kind::kNull) {
    return -1;
  }
  if (v.kind == StValue::Kind::kString) {
    std::string text = TextOf(v, ESlot::kStringRef);
    const auto found = state_.stringIndex.find(text);
    if (found != state_.stringIndex.end()) {
      return found->second;
    }
    // A name the table lacks is added to its end.
    const auto added = static_cast<std::int32_t>(state_.strings.size());
    state_.strings.push_back(text);
    state_.stringIndex.emplace(std::move(text), added);
    return added;
  }
  const std::int64_t index = Signed(v, ESlot::kStringRef, 0, INT32_MAX);
  if (static_cast<std::uint64_t>(index) >= state_.strings.size()) {
    Fail("position " + std::to_string(index) + " lies outside the string table of " +
         std::to_string(state_.strings.size()) + " entries");
  }
  return static_cast<std::int32_t>(index);
}

std::int32_t CBuilder::NodeRef(const StValue& v) const {
  if (v.kind == StValue::Kind::kNull) {
    return -1;
  }
  if (v.kind == StValue::Kind::kString) {
    const auto found = state_.nodeIndex.find(v.text);
    if (found == state_.nodeIndex.end()) {
      Fail(Found(v) + " is not a node of the node table");
    }
    return found->second;
  }
  const std::int64_t index = Signed(v, ESlot::kNodeRef, 0, INT32_MAX);
  if (static_cast<std::uint64_t>(index) >= state_.nodes.size()) {
    Fail("position " + std::to_string(index) + " lies outside the node table of " +
         std::to_string(state_.nodes.size()) + " entries");
  }
  return static_cast<std::int32_t>(index);
}

std::uint16_t CBuilder::SkinPlace(const StValue& v, const StSkinState& skin) const {
  const std::uint64_t places = skin.nodes.size() / 4;
  if (v.kind == StValue::Kind::kString) {
    const auto found = skin.placeOfName.find(v.text);
    if (found == skin.placeOfName.end()) {
      Fail(Found(v) + " is not among the skin's nodes");
    }
    return found->second;
  }
  const std::uint64_t place = Unsigned(v, ESlot::kSkinPlace, UINT16_MAX);
  if (place >= places) {
    Fail("position " + std::to_string(place) + " lies outside the skin's node list of " +
         std::to_string(places) + " entries");
  }
  return static_cast<std::uint16_t>(place);
}

std::uint32_t CBuilder::TagType(const StValue& v) const {
  if (v.kind == StValue::Kind::kString) {
    if (const auto eType = TypeNamed(v.text)) {
      return *eType;
    }
    Fail(Found(v) + " is not the name of a tag type");
  }
  return static_cast<std::uint32_t>(Unsigned(v, ESlot::kTagType, UINT32_MAX));
}


void CBuilder::PutField(std::vector<std::uint8_t>& bytes, std::uint64_t entry,
                        const StEntryField& field, const StValue& v) {
  std::uint8_t* at = bytes.data() + entry + field.offset;
  switch (field.scalar) {
    case EScalar::kU16:
      PutLittleEndian(at, static_cast<std::uint32_t>(Unsigned(v, ESlot::kU16, UINT16_MAX)), 2);
      return;
    case EScalar::kU32:
      PutLittleEndian(at, static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX)), 4);
      return;
    case EScalar::kI32:
      PutLittleEndian(at, static_cast<std::uint32_t>(Signed(v, ESlot::kI32, INT32_MIN, INT32_MAX)),
                      4);
      return;
    case EScalar::kF32:
      PutLittleEndian(at, Float(v), 4);
      return;
    case EScalar::kNodeRef:
      PutLittleEndian(at, static_cast<std::uint32_t>(NodeRef(v)), 4);
      return;
  }
}


// ---- Scalars -----------------------------------------------------------------------------------

// A scalar member's value, where its accessor says.
void CBuilder::StoreMember(StFrame& f, const StValue& v) {
  const StMember& member = f.Member();
  if (member.kind == EValueKind::kFormat) {
    if (v.kind != StValue::Kind::kString || v.text != kFormatName) {
      Expected(ESlot::kFormat, Found(v));
    }
    return;
  }
  if (member.at == nullptr) {  // the skin's slots per vertex
    f.skin->slotsPerVertex = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
    return;
  }
  const StValueRef ref = member.at(f.record, EAccess::kWrite);
  auto word = [&]() -> std::uint32_t& { return *static_cast<std::uint32_t*>(ref.at); };
  auto signedWord = [&]() -> std::int32_t& { return *static_cast<std::int32_t*>(ref.at); };
  switch (member.kind) {
    case EValueKind::kU16:
      word() = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU16, UINT16_MAX));
      return;
    case EValueKind::kU32:
    case EValueKind::kMeshIndex:
      word() = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
      return;
    case EValueKind::kFixedPart: {
      const auto part = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
      if (part != kShortFixedPart && part != kLongFixedPart) {
        Fail("expected " + std::to_string(kShortFixedPart) + " or " +
             std::to_string(kLongFixedPart) + ", the only fixed parts version 2 writes, not " +
             Found(v));
      }
      word() = part;
      return;
    }
    case EValueKind::kI16:
      signedWord() = static_cast<std::int32_t>(Signed(v, ESlot::kI16, INT16_MIN, INT16_MAX));
      return;
    case EValueKind::kI32:
      signedWord() = static_cast<std::int32_t>(Signed(v, ESlot::kI32, INT32_MIN, INT32_MAX));
      return;
    case EValueKind::kF32:
      word() = Float(v);
      return;
    case EValueKind::kBool:
      if (v.kind != StValue::Kind::kBool) {
        Expected(ESlot::kBool, Found(v));
      }
      *static_cast<bool*>(ref.at) = v.boolean;
      return;
    case EValueKind::kText:
      *static_cast<std::string_view*>(ref.at) = Document().arena.KeepText(TextOf(v, ESlot::kText));
      return;
    case EValueKind::kStringName:
      signedWord() = StringRef(v);
      return;
    case EValueKind::kNodeName:
      signedWord() = NodeRef(v);
      return;
    case EValueKind::kTagType:
      word() = TagType(v);
      return;
    case EValueKind::kCopyType:
      signedWord() = v.kind == StValue::Kind::kString
                         ? static_cast<std::int16_t>(TagType(v))
                         : static_cast<std::int16_t>(
                               Signed(v, ESlot::kCopyType, INT16_MIN, INT16_MAX));
      return;
    default:
      Expected(SlotOfMember(member).kind, Found(v));
  }
}

void CBuilder::Scalar(const StValue& v) {
  const StSlot slot = SlotAt();
  StFrame& f = Top();
  if (slot.kind == ESlot::kObject || slot.kind == ESlot::kArray || slot.kind == ESlot::kVertex) {
    if ((f.kind == EFrame::kEntry || f.kind == EFrame::kPair) && slot.kind == ESlot::kArray) {
      Fail("one value too many: an entry here has " +
           std::to_string(f.kind == EFrame::kPair ? 2 : f.form->fieldCount) + " values");
    }
    if (f.kind == EFrame::kFloats) {
      Fail("one value too many: " + std::to_string(f.floatCount) + " floats are expected");
    }
    Expected(slot.kind, Found(v));
  }
  switch (f.kind) {
    case EFrame::kObject:
      StoreMember(f, v);
      break;
    case EFrame::kStrings: {
      std::string text = TextOf(v, ESlot::kText);
      state_.stringIndex.try_emplace(text, static_cast<std::int32_t>(state_.strings.size()));
      state_.strings.push_back(std::move(text));
      break;
    }
    case EFrame::kNodes:
      state_.nodes.push_back(TextOf(v, ESlot::kText));
      break;
    case EFrame::kBytesText: {
      if (v.kind != StValue::Kind::kString) {
        Expected(ESlot::kText, Found(v));
      }
      const std::optional<std::string> bytes = CharactersAsBytes(v.text);
      if (!bytes.has_value()) {
        Fail("expected characters U+0000 to U+00FF, each standing for one byte");
      }
      f.owned.assign(bytes->begin(), bytes->end());
      break;
    }
    case EFrame::kEntryList:
      f.owned.resize(f.owned.size() + f.form->entrySize);
      PutField(f.owned, f.owned.size() - f.form->entrySize, f.form->fields[0], v);
      break;
    case EFrame::kEntry:
      PutField(*f.bytes, f.start, f.form->fields[f.index], v);
      break;
    case EFrame::kFloats:
      f.floats[f.index] = Float(v);
      break;
    case EFrame::kPair: {
      StFrame& vertex = frames_[frames_.size() - 2];
      std::uint8_t* slotBytes =
          vertex.bytes->data() + vertex.start + layout::skin::kSlots.entrySize * vertex.index;
      if (f.index == 0) {
        PutLittleEndian(slotBytes + layout::skin::kSlotNode.offset,
                        SkinPlace(v, *vertex.skinFrame->skin), 2);
      } else {
        PutLittleEndian(slotBytes + layout::skin::kSlotWeight.offset, Float(v), 4);
      }
      break;
    }
    case EFrame::kGroup: {
      if (f.index >= kMostGroupEntries) {
        Fail("a group holds at most " + std::to_string(kMostGroupEntries) +
             " entries: its size is a byte");
      }
      f.mesh->Rcn().rcnVertexIndices.push_back(
          static_cast<std::int32_t>(Signed(v, ESlot::kI32, INT32_MIN, INT32_MAX)));
      break;
    }
    case EFrame::kTags: {
      const std::optional<StIntegral> number = IntegralOf(v);
      if (v.kind == StValue::Kind::kString || v.kind == StValue::Kind::kUnsigned ||
          (number.has_value() && (!number->negative || number->magnitude == 0))) {
        const std::uint32_t eType = TagType(v);
        if (HasValuesOfItsOwn(eType)) {
          Fail("a " + std::string(TagName(eType)) +
               " tag has values of its own: write it as an object");
        }
        NewTag(*f.tag, eType, f.depth);
      } else {
        Expected(ESlot::kTag, Found(v));
      }
      break;
    }
    default:
      Expected(slot.kind, Found(v));
  }
  if (!f.object) {
    ++f.index;
  }
}

// ---- Members -----------------------------------------------------------------------------------

void CBuilder::Key(std::string_view name) {
  StFrame& f = Top();
  f.key = std::string(name);
  if (f.kind == EFrame::kKinds) {
    std::optional<std::size_t> kind;
    for (std::size_t k = 0; k < kConstraintKindCount; ++k) {
      if (kConstraintLayouts[k].name == name) {
        kind = k;
      }
    }
    if (!kind.has_value()) {
      Fail("not a member here; expected one of " + KindList());
    }
    f.member = *kind;
    if ((f.seen & Bit(*kind)) != 0) {
      Fail("given twice");
    }
    f.seen |= Bit(*kind);
    return;
  }
  if (f.mapping == nullptr) {
    Fail("not a member here; expected one of ");  // objects are only where the form has them
  }
  const std::optional<std::size_t> found = MemberNamed(f.mapping->id, name);
  if (!found.has_value()) {
    Fail(f.mapping->unknownMember.empty()
             ? "not a member here; expected one of " + KeyList(f.mapping->members)
             : std::string(f.mapping->unknownMember));
  }
  f.member = *found;
  if ((f.seen & Bit(*found)) != 0) {
    Fail("given twice");
  }
  f.seen |= Bit(*found);
  const StMember& member = f.Member();
  // Members that name what others hold come after those.
  std::vector<std::string_view> missing;
  std::size_t before = 0;
  for (const std::string_view earlier : member.after) {
    if (!earlier.empty()) {
      ++before;
      if ((f.seen & Bit(*MemberNamed(f.mapping->id, earlier))) == 0) {
        missing.push_back(earlier);
      }
    }
  }
  if (!missing.empty()) {
    if (f.mapping->id == EMapping::kDocument) {
      std::string which = "\"" + std::string(missing[0]) + "\"";
      if (missing.size() > 1) {
        which += " and \"" + std::string(missing[1]) + "\"";
      }
      Fail(which + " must come before it, and the document has not given " +
           (missing.size() > 1 ? "them" : "it") +
           " yet: names in it are looked up in the string and node tables");
    }
    std::string all;
    for (const std::string_view earlier : member.after) {
      if (!earlier.empty()) {
        all += (all.empty() ? "\"" : " and \"") + std::string(earlier) + "\"";
      }
    }
    Fail("the " + std::string(f.mapping->name) + "'s " + all + " must come before it");
  }
  if (member.condition == ECondition::kHeaderParam &&
      !ConditionHolds(member, 0, kTagRoot, f.constraintKind)) {
    Fail("a " + std::string(kConstraintLayouts[static_cast<std::size_t>(f.constraintKind)].name) +
         " constraint has no header parameter");
  }
  if (f.Is(EMapping::kMesh)) {
    state_.meshSections[f.meshIndex] |= Bit(*found);
  }
}

// ---- Objects and arrays ------------------------------------------------------------------------

void CBuilder::Open(bool object) {
  const StSlot slot = SlotAt();
  StFrame& parent = Top();
  EFrame child = slot.child;
  switch (slot.kind) {
    case ESlot::kText:
    case ESlot::kStringRef:
    case ESlot::kNodeRef:
    case ESlot::kSkinPlace:
      if (!object || parent.kind == EFrame::kBytesText) {
        Expected(slot.kind, object ? "an object" : "an array");
      }
      child = EFrame::kBytesText;
      break;
    case ESlot::kTag:
      if (!object) {
        Expected(slot.kind, "an array");
      }
      child = EFrame::kObject;
      break;
    case ESlot::kVertex:
      child = object ? EFrame::kRawVertex : EFrame::kVertexPairs;
      break;
    case ESlot::kObject:
    case ESlot::kArray:
      if (object != (slot.kind == ESlot::kObject)) {
        if (parent.kind == EFrame::kEntry || parent.kind == EFrame::kPair) {
          Fail("one value too many: an entry here has " +
               std::to_string(parent.kind == EFrame::kPair ? 2 : parent.form->fieldCount) +
               " values");
        }
        Expected(slot.kind, object ? "an object" : "an array");
      }
      break;
    default:
      Expected(slot.kind, object ? "an object" : "an array");
  }
  if (frames_.size() == kMaxFrames()) {
    Fail("nested deeper than the form goes");
  }
  StFrame& f = frames_.emplace_back();
  f.kind = child;
  f.object = object;
  f.mesh = parent.mesh;
  f.meshIndex = parent.meshIndex;
  f.kind = child;
  f.skinFrame = parent.Is(EMapping::kSkin) ? &parent : parent.skinFrame;

  switch (child) {
    case EFrame::kObject:
      OpenObject(parent, f);
      break;
    case EFrame::kObjects:
      f.of = &parent.Member();
      if (f.of->object != EMapping::kMesh) {
        f.record = f.of->at(parent.record, EAccess::kWrite).at;
      }
      break;
    case EFrame::kKinds:
      f.of = &parent.Member();
      f.record = parent.record;
      break;
    case EFrame::kEntryList:
      f.of = &parent.Member();
      f.kind = child;
      f.form = f.of->form != nullptr ? f.of->form : &ConstraintEntryForm(parent.constraintKind);
      break;
    case EFrame::kEntry:
      if (parent.kind == EFrame::kEntryList) {
        f.form = parent.form;
        f.bytes = &parent.owned;
      } else if (parent.kind == EFrame::kRawSlots) {
        // Into the vertex's slots.
        if (parent.index >= parent.skinFrame->skin->slotsPerVertex) {
          FailTop("one slot too many: the skin has " +
                  std::to_string(parent.skinFrame->skin->slotsPerVertex) + " slots per vertex");
        }
        f.form = &form::kSlot;
        f.bytes = parent.bytes;
      } else {  // kWeightGroup
        f.form = &form::kRcnWeight;
        f.bytes = &parent.owned;
      }
      f.start = f.bytes->size();
      f.bytes->resize(f.bytes->size() + f.form->entrySize);
      break;
    case EFrame::kFloats: {
      const StValueRef floats = parent.Member().at(parent.record, EAccess::kWrite);
      f.floats = static_cast<F32Bits*>(floats.at);
      f.floatCount = floats.count;
      break;
    }
    case EFrame::kBytesText:
      f.mapping = &MappingOf(EMapping::kBytesText);
      break;
    case EFrame::kVertexPairs:
    case EFrame::kRawSlots: {
      StSkinState& skin = *f.skinFrame->skin;
      CheckSlotsFit(skin, f.skinFrame);
      f.bytes = &skin.slots;
      f.start = skin.slots.size();
      break;
    }
    case EFrame::kRawVertex:
      f.mapping = &MappingOf(EMapping::kRawVertex);
      break;
    case EFrame::kPair:
      if (parent.index >= parent.skinFrame->skin->slotsPerVertex) {
        FailTop("a vertex holds at most " + std::to_string(parent.skinFrame->skin->slotsPerVertex) +
                " influences: the skin's slots per vertex");
      }
      // The slot, zero until the pair fills it.
      parent.bytes->resize(parent.bytes->size() + layout::skin::kSlots.entrySize);
      break;
    case EFrame::kTags:
      if (parent.Is(EMapping::kDocument)) {
        f.tag = Document().rootTag.get();
        f.depth = 1;
      } else {
        f.tag = parent.tag;
        f.depth = parent.depth + 1;
      }
      break;
    default:
      break;
  }
  // A frame that holds its place in the parent by position: the parent's index counts it
  // once it closes.
}

// An object of a mapping: the record its members go into.
void CBuilder::OpenObject(StFrame& parent, StFrame& f) {
  switch (parent.kind) {
    case EFrame::kTop:
      f.mapping = &MappingOf(EMapping::kDocument);
      return;
    case EFrame::kObjects: {
      f.mapping = &MappingOf(parent.of->object);
      if (parent.of->object != EMapping::kMesh) {
        auto& groups = *static_cast<std::vector<StColVtxGroup>*>(parent.record);
        f.record = &groups.emplace_back();
        return;
      }
      // Every mesh that builds takes more of the text than this (its object with the sections
      // its own tag writes, and that tag): more meshes are not made, whatever they would cost.
      if ((Document().meshRecords.size() + 1) * kLeastTextOfMesh > text_.TotalSize()) {
        FailTop("more meshes than the document can describe");
      }
      f.mesh = &Document().CreateMeshRecord();
      f.meshIndex = Document().meshRecords.size() - 1;
      f.mesh->objectNameIndex = -1;
      f.mesh->meshNameIndex = -1;
      f.record = f.mesh;
      state_.meshSections.push_back(0);
      state_.meshConstraintKinds.push_back(0);
      return;
    }
    case EFrame::kKinds: {
      f.mapping = &MappingOf(parent.of->object);
      f.constraintKind = static_cast<ConstraintKind>(parent.member);
      StConstraint record;
      record.kind = f.constraintKind;
      record.entries = CFileEntries(ConstraintLayoutOf(f.constraintKind).entrySize);
      f.mesh->constraints.push_back(std::move(record));
      f.record = &f.mesh->constraints.back();
      state_.meshConstraintKinds[f.meshIndex] |= Bit(parent.member);
      return;
    }
    case EFrame::kTags:
      f.mapping = &MappingOf(EMapping::kTag);
      f.record = &f.values;
      f.tag = &NewTag(*parent.tag, kTagRoot, parent.depth, true);
      f.tagNumber = tagsMade_;
      f.depth = parent.depth;
      return;
    default: {
      const StMember& member = parent.Member();
      f.mapping = &MappingOf(member.object);
      if (member.object == EMapping::kSkin) {
        f.record = parent.record;
        f.skin = std::make_unique<StSkinState>();
      } else {
        f.record = member.at(parent.record, EAccess::kWrite).at;
      }
      return;
    }
  }
}

StTag& CBuilder::NewTag(StTag& parent, std::uint32_t eType, int depth, bool opened) {
  if (depth > limits_.maxNestingDepth) {
    const std::string what =
        "tags nested deeper than " + std::to_string(limits_.maxNestingDepth) + " levels";
    throw CJsonError(opened ? TopPointer() : Here(), what);
  }
  ++tagsMade_;
  // Only the last child of each open tag is held by a frame, and no child is added to a tag
  // while one of its children is open: moving a run of children moves no tag a frame holds.
  return Document().tags.AddChild(parent, eType);
}

// Moves a list's entries where its member says, checking what only the whole list shows.
void CBuilder::TakeEntries(StFrame& parent, StFrame& list) {
  std::vector<std::uint8_t> bytes = std::move(list.owned);
  const std::uint64_t count = bytes.size() / list.form->entrySize;
  if (list.of->at == nullptr) {
    // The skin's node list: each name stands for the first place that holds it.
    StSkinState& skin = *parent.skin;
    skin.nodes = std::move(bytes);
    for (std::uint64_t q = 0; q < count && q <= UINT16_MAX; ++q) {
      const auto position = static_cast<std::int32_t>(EntryU32(skin.nodes.data() + 4 * q, 0));
      if (position >= 0) {
        skin.placeOfName.try_emplace(state_.nodes[static_cast<std::size_t>(position)],
                                     static_cast<std::uint16_t>(q));
      }
    }
    return;
  }
  const StValueRef ref = list.of->at(parent.record, EAccess::kWrite);
  if (ref.store == StValueRef::EStore::kEntries) {
    static_cast<CFileEntries*>(ref.at)->Assign(Document().arena.Adopt(std::move(bytes)));
    return;
  }
  if (const std::optional<std::string> refused = ref.list->take(ref.at, bytes, count)) {
    FailTop(*refused);
  }
}

void CBuilder::CheckSlotsFit(const StSkinState& skin, const StFrame* skinFrame) const {
  if (SlotsFit(skin)) {
    return;
  }
  const std::string limit = std::to_string(limits_.maxOutputBytes);
  if (std::uint64_t{layout::skin::kSlots.entrySize} * skin.slotsPerVertex >
      limits_.maxOutputBytes) {
    const auto skinDepth = static_cast<std::size_t>(skinFrame - frames_.data());
    throw CJsonError(Pointer(skinDepth) + "/" + std::string(key::kSlotsPerVertex),
                     "a vertex's " + std::to_string(skin.slotsPerVertex) +
                         " slots would take more than the " + limit + " bytes a file can hold");
  }
  FailTop("the skin's slots would take more than the " + limit + " bytes a file can hold");
}


void CBuilder::CloseSkin(StFrame& f) {
  StSkinState& skin = *f.skin;
  const std::uint64_t vectorsA = f.mesh->skinVectorsA.size();
  const std::uint64_t vectorsB = f.mesh->skinVectorsB.size();
  if (vectorsA != skin.vertices || vectorsB != skin.vertices) {
    FailTop("the skin has " + std::to_string(skin.vertices) + " vertices of influences, " +
            std::to_string(vectorsA) + " vectorsA and " + std::to_string(vectorsB) +
            " vectorsB: each vertex has one of each");
  }
  StSkinBlock block;
  block.referenceCount = static_cast<std::uint32_t>(skin.nodes.size() / 4);
  block.references = Document().arena.Adopt(std::move(skin.nodes)).data();
  block.slotsPerVertex = skin.slotsPerVertex;
  block.vertexCount = static_cast<std::uint32_t>(skin.vertices);
  block.slots = Document().arena.Adopt(std::move(skin.slots)).data();
  block.heldSlots = Document().arena.Adopt(std::move(skin.heldSlots)).data();
  f.mesh->skinBlocks.clear();
  f.mesh->skinBlocks.push_back(block);
}

void CBuilder::CloseTag(StFrame& f) {
  StTag& tag = *f.tag;
  const StTagValues& values = f.values;
  const StMapping& mapping = *f.mapping;
  static const std::size_t kTypeMember = *MemberNamed(EMapping::kTag, key::kType);
  if ((f.seen & Bit(kTypeMember)) == 0) {
    FailTop("a tag needs its \"type\"");
  }
  const std::uint32_t eType = values.type;
  const std::string name = TagTypeText(eType);
  bool holdsChildren = false;
  for (std::size_t i = 0; i < mapping.members.size(); ++i) {
    const StMember& member = mapping.members[i];
    if (member.condition != ECondition::kTagIs) {
      continue;
    }
    const bool belongs = ConditionHolds(member, 0, eType, ConstraintKind::kStandard);
    if (member.codec == ECodec::kTree) {
      holdsChildren = belongs;
      continue;
    }
    const bool given = (f.seen & Bit(i)) != 0;
    if (given != belongs) {
      const std::string memberName(member.key);
      FailTop(given ? "a " + name + " tag has no \"" + memberName + "\""
                    : "a " + name + " tag needs its \"" + memberName + "\"");
    }
  }
  if (!holdsChildren && !tag.Children().empty()) {
    FailTop(eType == kTagStrTbl || eType == kTagNodeTbl
                ? "a " + name + " tag's children are its table, written with it"
                : "a " + name + " tag holds no children");
  }
  tag.eType = eType;
  if (eType == kTagString) {
    tag.SetLabel(values.text);
  } else if (eType == kTagCopyNode) {
    tag.SetCopyIndex(static_cast<std::int16_t>(values.copies));
  } else if (eType == kTagSimMesh || eType == kTagSimLine) {
    state_.meshTags.push_back(StBuildState::StMeshTag{
        f.tagNumber, values.mesh, TopPointer() + "/" + std::string(key::kMesh)});
  } else if (eType == kTagCapsuleStandard || eType == kTagCapsuleTapered) {
    // A file that reads as version 1 holds no capsule without its name or node (see
    // FinishBuild).
    const StCapsule& capsule = values.capsule;
    if ((capsule.nameIndex == -1 || capsule.nodeIndex == -1) &&
        !state_.unnamedCapsule.has_value()) {
      state_.unnamedCapsule =
          TopPointer() + "/" + std::string(capsule.nameIndex == -1 ? key::kName : key::kNode);
    }
    Document().AddCapsule(tag, capsule);
  }
}

// The members a mapping requires, and what only the whole object shows.
void CBuilder::CloseObject(StFrame& f) {
  const StMapping& mapping = *f.mapping;
  switch (mapping.id) {
    case EMapping::kTag:
      CloseTag(f);
      return;
    case EMapping::kMesh:
      return;  // its sections are those its tags write: FinishBuild checks them
    default:
      break;
  }
  for (std::size_t i = 0; i < mapping.members.size(); ++i) {
    const StMember& member = mapping.members[i];
    if (!member.required || (f.seen & Bit(i)) != 0 ||
        !ConditionHolds(member, 0, kTagRoot, f.constraintKind)) {
      continue;
    }
    if (mapping.id == EMapping::kDocument) {
      FailTop(member.kind == EValueKind::kFormat
                  ? "not a document of the JSON form: it has no \"format\""
                  : "the document needs its \"" + std::string(member.key) + "\"");
    }
    FailTop("needs its \"" + std::string(member.key) + "\"");
  }
  if (mapping.id == EMapping::kSkin) {
    CloseSkin(f);
  } else if (mapping.id == EMapping::kLinkTarget) {
    const auto& target = *static_cast<const StSimLinkTarget*>(f.record);
    const auto perIndex = static_cast<std::int32_t>(target.weightsPerVertex) > 0
                              ? std::uint64_t{target.weightsPerVertex}
                              : 0;
    if (target.weights.size() != target.targetIndices.size() * perIndex) {
      FailTop("expected " + std::to_string(target.targetIndices.size() * perIndex) +
              " weights (weightsPerVertex for each of the target indices), not " +
              std::to_string(target.weights.size()));
    }
  } else if (mapping.id == EMapping::kRcnGroups) {
    const auto& rcn = *static_cast<const StRcnGroups*>(f.record);
    std::uint64_t at = 0;
    for (std::size_t g = 0; g < rcn.rcnWeightGroupSizes.size(); ++g) {
      for (std::uint32_t e = 0; e < rcn.rcnWeightGroupSizes[g]; ++e, ++at) {
        if (static_cast<std::uint32_t>(rcn.rcnWeights[at].group) >= rcn.rcnGroupSizes.size()) {
          throw CJsonError(
              TopPointer() + "/" + std::string(key::kWeightGroups) + "/" + std::to_string(g) +
                  "/" + std::to_string(e) + "/0",
              "group " + std::to_string(static_cast<std::uint32_t>(rcn.rcnWeights[at].group)) +
                  " lies outside the " + std::to_string(rcn.rcnGroupSizes.size()) + " groups");
        }
      }
    }
  }
}

void CBuilder::Close() {
  StFrame& f = Top();
  switch (f.kind) {
    case EFrame::kObject:
      CloseObject(f);
      break;
    case EFrame::kBytesText: {
      if ((f.seen & 1) == 0) {
        FailTop("a text of bytes needs its \"bytes\"");
      }
      // The text takes the place of the object in its parent.
      std::string bytes(f.owned.begin(), f.owned.end());
      frames_.pop_back();
      StValue v;
      v.kind = StValue::Kind::kString;
      v.text = bytes;
      Scalar(v);
      return;
    }
    case EFrame::kNodes:
      for (std::size_t i = 0; i < state_.nodes.size(); ++i) {
        state_.nodeIndex.try_emplace(state_.nodes[i], static_cast<std::int32_t>(i));
      }
      break;
    case EFrame::kEntryList:
      TakeEntries(frames_[frames_.size() - 2], f);
      break;
    case EFrame::kEntry:
      if (f.index != f.form->fieldCount) {
        FailTop("expected " + std::to_string(f.form->fieldCount) + " values in the entry, not " +
                std::to_string(f.index));
      }
      break;
    case EFrame::kFloats:
      if (f.index != f.floatCount) {
        FailTop("expected " + std::to_string(f.floatCount) + " floats, not " +
                std::to_string(f.index));
      }
      break;
    case EFrame::kRawVertex:
      if ((f.seen & 1) == 0) {
        FailTop("needs its \"" + std::string(key::kSlots) + "\"");
      }
      break;
    case EFrame::kVertexPairs: {
      // Each of the vertex's k slots counts k.
      for (std::uint64_t k = 0; k < f.index; ++k) {
        PutLittleEndian(f.bytes->data() + f.start + layout::skin::kSlots.entrySize * k,
                        static_cast<std::uint32_t>(f.index), 2);
      }
      HoldSlots(*f.skinFrame->skin, static_cast<std::uint32_t>(f.index));
      break;
    }
    case EFrame::kRawSlots: {
      const std::uint32_t expected = f.skinFrame->skin->slotsPerVertex;
      if (f.index != expected) {
        FailTop("expected " + std::to_string(expected) +
                " slots, the skin's slots per vertex, not " + std::to_string(f.index));
      }
      HoldSlots(*f.skinFrame->skin, expected);
      break;
    }
    case EFrame::kPair:
      if (f.index != 2) {
        FailTop("expected a [node, weight] pair, not " + std::to_string(f.index) + " values");
      }
      break;
    case EFrame::kGroup:
      f.mesh->Rcn().rcnGroupSizes.push_back(static_cast<std::uint8_t>(f.index));
      break;
    case EFrame::kWeightGroup: {
      if (f.index > kMostGroupEntries) {
        FailTop("a group holds at most " + std::to_string(kMostGroupEntries) +
                " entries: its size is a byte");
      }
      StRcnGroups& rcn = f.mesh->Rcn();
      namespace rs = layout::rcn_sub_obj;
      for (std::uint64_t e = 0; e < f.index; ++e) {
        const std::uint8_t* entry = f.owned.data() + rs::kWeights.entrySize * e;
        rcn.rcnWeights.push_back(
            StRcnWeight{static_cast<std::int32_t>(EntryU32(entry, rs::kWeightGroup.offset)),
                        EntryU32(entry, rs::kWeight.offset)});
      }
      rcn.rcnWeightGroupSizes.push_back(static_cast<std::uint8_t>(f.index));
      break;
    }
    default:
      break;
  }
  frames_.pop_back();
  StFrame& parent = Top();
  if (!parent.object) {
    ++parent.index;
  }
}

// ---- Lists given whole -------------------------------------------------------------------------
//
// A producer's arrays: the values a list's events would give, taken in one pass where every one
// of them would be taken as it is. Where one would not, nothing is taken and the producer gives
// the list value by value, so that what is refused is refused where and as it always is.

namespace {

std::uint32_t WidthOf(EScalar scalar) {
  return scalar == EScalar::kU16 ? 2 : 4;
}

// Calls `visit` with a value of the C++ type of a row's field.
template <typename Visit>
bool WithFieldType(const StRowField& field, Visit visit) {
  using EKind = StRowField::EKind;
  switch (field.kind) {
    case EKind::kSigned:
      switch (field.width) {
        case 1: return visit(std::int8_t{});
        case 2: return visit(std::int16_t{});
        case 4: return visit(std::int32_t{});
        case 8: return visit(std::int64_t{});
        default: return false;
      }
    case EKind::kUnsigned:
      switch (field.width) {
        case 1: return visit(std::uint8_t{});
        case 2: return visit(std::uint16_t{});
        case 4: return visit(std::uint32_t{});
        case 8: return visit(std::uint64_t{});
        default: return false;
      }
    case EKind::kFloat:
      return field.width == 4 && visit(std::uint32_t{});  // its bits
  }
  return false;
}

// Whether every row's value of the field lies in [least, most].
template <typename Value>
bool AllInRange(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                std::uint32_t offset, std::int64_t least, std::int64_t most) {
  using Limits = std::numeric_limits<Value>;
  if (static_cast<std::int64_t>(Limits::min()) >= least &&
      static_cast<std::uint64_t>(Limits::max()) <= static_cast<std::uint64_t>(most)) {
    return true;  // every value of the type does
  }
  for (std::uint64_t r = 0; r < count; ++r) {
    Value value;
    std::memcpy(&value, rows + r * rowBytes + offset, sizeof value);
    if constexpr (std::is_signed_v<Value>) {
      if (value < least || value > most) {
        return false;
      }
    } else if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(most)) {
      return false;
    }
  }
  return true;
}

// The rows as entries of the form, each field's value at its place, unshown bytes zero.
void PackEntries(const StEntryForm& form, const std::uint8_t* rows, std::uint64_t count,
                 std::size_t rowBytes, std::span<const StRowField> fields,
                 std::vector<std::uint8_t>& entries) {
  entries.assign(count * form.entrySize, 0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const StRowField& given = fields[i];
    const StEntryField& field = form.fields[i];
    WithFieldType(given, [&](auto type) {
      using Value = decltype(type);
      for (std::uint64_t r = 0; r < count; ++r) {
        Value value;
        std::memcpy(&value, rows + r * rowBytes + given.offset, sizeof value);
        PutLittleEndian(entries.data() + r * form.entrySize + field.offset,
                        static_cast<std::uint32_t>(value), WidthOf(field.scalar));
      }
      return true;
    });
  }
}

}  // namespace

bool CBuilder::RowsFit(const StEntryForm& form, const std::uint8_t* rows, std::uint64_t count,
                       std::size_t rowBytes, std::span<const StRowField> fields,
                       bool& asEntries) const {
  if (fields.size() != form.fieldCount || count > limits_.maxOutputBytes / form.entrySize) {
    return false;
  }
  // Rows laid out as the file's entries, every byte of them a field, are the entries.
  asEntries = std::endian::native == std::endian::little && rowBytes == form.entrySize;
  std::uint32_t shownBytes = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const StRowField& given = fields[i];
    const StEntryField& field = form.fields[i];
    if (std::uint64_t{given.offset} + given.width > rowBytes) {
      return false;
    }
    const bool isFloat = given.kind == StRowField::EKind::kFloat;
    if (field.scalar == EScalar::kNodeRef || isFloat != (field.scalar == EScalar::kF32)) {
      return false;
    }
    std::int64_t least = 0;
    std::int64_t most = UINT16_MAX;
    if (field.scalar == EScalar::kU32) {
      most = UINT32_MAX;
    } else if (field.scalar == EScalar::kI32) {
      least = INT32_MIN;
      most = INT32_MAX;
    }
    const bool inRange = WithFieldType(given, [&](auto type) {
      return isFloat || AllInRange<decltype(type)>(rows, count, rowBytes, given.offset, least, most);
    });
    if (!inRange) {
      return false;
    }
    asEntries = asEntries && given.width == WidthOf(field.scalar) && given.offset == field.offset;
    shownBytes += WidthOf(field.scalar);
  }
  asEntries = asEntries && shownBytes == form.entrySize;
  return true;
}

bool CBuilder::TakeRows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                        std::span<const StRowField> fields, bool entryArrays, bool lasting) {
  StFrame& f = Top();
  if (f.kind == EFrame::kGroups || f.kind == EFrame::kWeightGroups) {
    return TakeGroup(f, rows, count, rowBytes, fields, entryArrays);
  }
  if (f.kind != EFrame::kObject || f.Member().kind != EValueKind::kEntries ||
      f.Member().at == nullptr) {
    return false;
  }
  const StMember& member = f.Member();
  const StEntryForm& form =
      member.form != nullptr ? *member.form : ConstraintEntryForm(f.constraintKind);
  bool asEntries = false;
  if (form.Scalar() == entryArrays || !RowsFit(form, rows, count, rowBytes, fields, asEntries)) {
    return false;
  }
  asEntries = asEntries && lasting;
  std::vector<std::uint8_t> built;
  std::span<const std::uint8_t> entries(rows, asEntries ? count * rowBytes : 0);
  if (!asEntries) {
    PackEntries(form, rows, count, rowBytes, fields, built);
    entries = built;
  }
  takenEntryBytes_ += count * form.entrySize;
  const StValueRef ref = member.at(f.record, EAccess::kWrite);
  if (ref.store == StValueRef::EStore::kEntries) {
    static_cast<CFileEntries*>(ref.at)->Assign(
        asEntries ? entries : Document().arena.Adopt(std::move(built)));
  } else if (const std::optional<std::string> refused = ref.list->take(ref.at, entries, count)) {
    Fail(*refused);
  }
  return true;
}

bool CBuilder::TakeGroup(StFrame& f, const std::uint8_t* rows, std::uint64_t count,
                         std::size_t rowBytes, std::span<const StRowField> fields,
                         bool entryArrays) {
  const bool weights = f.kind == EFrame::kWeightGroups;
  const StEntryForm& form = weights ? form::kRcnWeight : form::kSigned;
  bool asEntries = false;
  if (count > kMostGroupEntries || form.Scalar() == entryArrays ||
      !RowsFit(form, rows, count, rowBytes, fields, asEntries)) {
    return false;
  }
  std::vector<std::uint8_t>& entries = groupEntries_;
  PackEntries(form, rows, count, rowBytes, fields, entries);
  const auto size = static_cast<std::uint8_t>(count);
  takenEntryBytes_ += 1 + count * form.entrySize;
  AppendGroups(f.mesh->Rcn(), weights, entries, std::span<const std::uint8_t>(&size, 1));
  ++f.index;
  return true;
}

void CBuilder::AppendGroups(StRcnGroups& rcn, bool weights, std::span<const std::uint8_t> entries,
                            std::span<const std::uint8_t> sizes) {
  namespace rs = layout::rcn_sub_obj;
  const StEntryForm& form = weights ? form::kRcnWeight : form::kSigned;
  const std::size_t count = entries.size() / form.entrySize;
  if (weights) {
    rcn.rcnWeights.reserve(rcn.rcnWeights.size() + count);
  } else {
    rcn.rcnVertexIndices.reserve(rcn.rcnVertexIndices.size() + count);
  }
  for (std::size_t e = 0; e < count; ++e) {
    const std::uint8_t* entry = entries.data() + e * form.entrySize;
    if (weights) {
      rcn.rcnWeights.push_back(
          StRcnWeight{static_cast<std::int32_t>(EntryU32(entry, rs::kWeightGroup.offset)),
                      EntryU32(entry, rs::kWeight.offset)});
    } else {
      rcn.rcnVertexIndices.push_back(static_cast<std::int32_t>(EntryU32(entry, 0)));
    }
  }
  std::vector<std::uint8_t>& held = weights ? rcn.rcnWeightGroupSizes : rcn.rcnGroupSizes;
  held.insert(held.end(), sizes.begin(), sizes.end());
}

bool CBuilder::TakeGroups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows,
                          std::uint64_t count, std::size_t rowBytes,
                          std::span<const StRowField> fields, bool entryArrays) {
  StFrame& f = Top();
  if (f.kind != EFrame::kObject || f.mapping == nullptr ||
      f.Member().kind != EValueKind::kCodec ||
      (f.Member().codec != ECodec::kGroups && f.Member().codec != ECodec::kWeightGroups)) {
    return false;
  }
  const StEntryForm& form = *f.Member().form;
  std::uint64_t total = 0;
  for (const std::uint8_t size : sizes) {
    total += size;
  }
  bool asEntries = false;
  if (total != count || form.Scalar() == entryArrays ||
      !RowsFit(form, rows, count, rowBytes, fields, asEntries)) {
    return false;
  }
  std::vector<std::uint8_t> entries;
  PackEntries(form, rows, count, rowBytes, fields, entries);
  takenEntryBytes_ += sizes.size() + count * form.entrySize;
  AppendGroups(f.mesh->Rcn(), f.Member().codec == ECodec::kWeightGroups, entries, sizes);
  return true;
}

bool CBuilder::TakeInfluences(const std::int32_t* nodes, const std::uint32_t* weights,
                              std::uint64_t vertices, std::uint64_t slots) {
  namespace sk = layout::skin;
  const StFrame& f = Top();
  if (f.kind != EFrame::kObject || f.Member().codec != ECodec::kInfluences || !f.skin) {
    return false;
  }
  StSkinState& skin = *f.skin;
  // Each vertex's slots must fit in a file, each place lie in the skin's node list and each
  // vertex hold no more than its slots.
  const std::uint64_t perVertex = std::uint64_t{sk::kSlots.entrySize} * skin.slotsPerVertex;
  if (perVertex != 0 && skin.vertices + vertices > limits_.maxOutputBytes / perVertex) {
    return false;
  }
  // A place is a 16-bit number.
  const std::uint64_t places = std::min<std::uint64_t>(skin.nodes.size() / 4, UINT16_MAX + 1);
  std::uint64_t used = 0;
  for (std::uint64_t v = 0; v < vertices; ++v) {
    std::uint64_t given = 0;
    for (std::uint64_t s = 0; s < slots; ++s) {
      const std::int32_t node = nodes[v * slots + s];
      if (node == -1) {
        continue;
      }
      if (node < 0 || static_cast<std::uint64_t>(node) >= places || given == skin.slotsPerVertex) {
        return false;
      }
      ++given;
    }
    used += given;
  }
  takenEntryBytes_ += used * sk::kSlots.entrySize;
  skin.slots.reserve(skin.slots.size() + used * sk::kSlots.entrySize);
  skin.heldSlots.reserve(skin.heldSlots.size() + vertices * 4);
  for (std::uint64_t v = 0; v < vertices; ++v) {
    const std::size_t start = skin.slots.size();
    std::uint32_t given = 0;
    for (std::uint64_t s = 0; s < slots; ++s) {
      const std::int32_t node = nodes[v * slots + s];
      if (node != -1) {
        skin.slots.resize(skin.slots.size() + sk::kSlots.entrySize);
        std::uint8_t* slot = skin.slots.data() + skin.slots.size() - sk::kSlots.entrySize;
        PutLittleEndian(slot + sk::kSlotNode.offset, static_cast<std::uint32_t>(node), 2);
        PutLittleEndian(slot + sk::kSlotWeight.offset, weights[v * slots + s], 4);
        ++given;
      }
    }
    // Each of the vertex's k slots counts k.
    for (std::uint32_t k = 0; k < given; ++k) {
      PutLittleEndian(skin.slots.data() + start + std::size_t{sk::kSlots.entrySize} * k, given, 2);
    }
    HoldSlots(skin, given);
  }
  return true;
}

// ---- Lists read straight from the text ---------------------------------------------------------

bool CBuilder::TryPutField(std::uint8_t* entry, const StEntryField& field, const StValue& v) const {
  std::uint8_t* at = entry + field.offset;
  switch (field.scalar) {
    case EScalar::kU16:
      if (const auto value = TryUnsigned(v, UINT16_MAX)) {
        PutLittleEndian(at, static_cast<std::uint32_t>(*value), 2);
        return true;
      }
      return false;
    case EScalar::kU32:
      if (const auto value = TryUnsigned(v, UINT32_MAX)) {
        PutLittleEndian(at, static_cast<std::uint32_t>(*value), 4);
        return true;
      }
      return false;
    case EScalar::kI32:
      if (const auto value = TrySigned(v, INT32_MIN, INT32_MAX)) {
        PutLittleEndian(at, static_cast<std::uint32_t>(*value), 4);
        return true;
      }
      return false;
    case EScalar::kF32:
      if (const auto bits = TryFloat(v)) {
        PutLittleEndian(at, *bits, 4);
        return true;
      }
      return false;
    case EScalar::kNodeRef: {
      std::int64_t position = -1;
      if (v.kind == StValue::Kind::kString) {
        const auto found = state_.nodeIndex.find(v.text);
        if (found == state_.nodeIndex.end()) {
          return false;
        }
        position = found->second;
      } else if (const auto index = TrySigned(v, 0, INT32_MAX);
                 index.has_value() && static_cast<std::uint64_t>(*index) < state_.nodes.size()) {
        position = *index;
      } else {
        return false;
      }
      PutLittleEndian(at, static_cast<std::uint32_t>(position), 4);
      return true;
    }
  }
  return false;
}

// One entry of the list; false, with nothing of it kept, when it is not plain or not right.
bool CBuilder::ReadEntry(StFrame& list, CPlainText& text) {
  StValue v;
  switch (list.kind) {
    case EFrame::kEntryList: {
      const StEntryForm& form = *list.form;
      const std::size_t before = list.owned.size();
      list.owned.resize(before + form.entrySize);
      std::uint8_t* entry = list.owned.data() + before;
      bool read = true;
      if (form.Scalar()) {
        read = text.Value(v) && TryPutField(entry, form.fields[0], v);
      } else {
        read = text.Take('[');
        for (std::uint32_t i = 0; read && i < form.fieldCount; ++i) {
          read =
              (i == 0 || text.Take(',')) && text.Value(v) && TryPutField(entry, form.fields[i], v);
        }
        read = read && text.Take(']');
      }
      if (!read) {
        list.owned.resize(before);
      }
      return read;
    }
    case EFrame::kStrings:
    case EFrame::kNodes:
      if (!text.String(v)) {
        return false;
      }
      if (list.kind == EFrame::kStrings) {
        state_.stringIndex.try_emplace(std::string(v.text), static_cast<std::int32_t>(state_.strings.size()));
        state_.strings.emplace_back(v.text);
      } else {
        state_.nodes.emplace_back(v.text);
      }
      return true;
    case EFrame::kInfluences: {
      // [[node, weight], ...]: the vertex's slots, each counting them all, zero slots after.
      namespace sk = layout::skin;
      StSkinState& skin = *list.skinFrame->skin;
      const std::size_t before = skin.slots.size();
      if (!SlotsFit(skin)) {
        return false;  // the reader's path says so
      }
      std::uint32_t used = 0;
      bool read = text.Take('[');
      if (read && !text.Take(']')) {
        do {
          StValue weight;
          read = used < skin.slotsPerVertex && text.Take('[') && text.Value(v) && text.Take(',') &&
                 text.Value(weight) && text.Take(']');
          std::optional<std::uint16_t> place;
          if (read && v.kind == StValue::Kind::kString) {
            const auto found = skin.placeOfName.find(v.text);
            if (found != skin.placeOfName.end()) {
              place = found->second;
            }
          } else if (read) {
            const auto number = TryUnsigned(v, UINT16_MAX);
            if (number.has_value() && *number < skin.nodes.size() / 4) {
              place = static_cast<std::uint16_t>(*number);
            }
          }
          const std::optional<F32Bits> bits = read ? TryFloat(weight) : std::nullopt;
          read = place.has_value() && bits.has_value();
          if (read) {
            skin.slots.resize(skin.slots.size() + sk::kSlots.entrySize);
            std::uint8_t* slot =
                skin.slots.data() + before + std::size_t{sk::kSlots.entrySize} * used;
            PutLittleEndian(slot + sk::kSlotNode.offset, *place, 2);
            PutLittleEndian(slot + sk::kSlotWeight.offset, *bits, 4);
            ++used;
          }
        } while (read && text.Take(','));
        read = read && text.Take(']');
      }
      if (!read) {
        skin.slots.resize(before);
        return false;
      }
      for (std::uint32_t k = 0; k < used; ++k) {
        PutLittleEndian(skin.slots.data() + before + std::size_t{sk::kSlots.entrySize} * k, used,
                        2);
      }
      HoldSlots(skin, used);
      return true;
    }
    case EFrame::kGroups:
    case EFrame::kWeightGroups: {
      // [value, ...] or [[group, weight], ...], at most a byte's count of them.
      StRcnGroups& rcn = list.mesh->Rcn();
      const bool weights = list.kind == EFrame::kWeightGroups;
      const std::size_t before = weights ? rcn.rcnWeights.size() : rcn.rcnVertexIndices.size();
      std::size_t count = 0;
      bool read = text.Take('[');
      if (read && !text.Take(']')) {
        do {
          if (weights) {
            StValue weight;
            read = text.Take('[') && text.Value(v) && text.Take(',') && text.Value(weight) &&
                   text.Take(']');
            const auto group = read ? TryUnsigned(v, UINT32_MAX) : std::nullopt;
            const auto bits = read ? TryFloat(weight) : std::nullopt;
            read = group.has_value() && bits.has_value();
            if (read) {
              rcn.rcnWeights.push_back(StRcnWeight{static_cast<std::int32_t>(*group), *bits});
            }
          } else {
            const auto value =
                text.Value(v) ? TrySigned(v, INT32_MIN, INT32_MAX) : std::optional<std::int64_t>();
            read = value.has_value();
            if (read) {
              rcn.rcnVertexIndices.push_back(static_cast<std::int32_t>(*value));
            }
          }
          read = read && ++count <= kMostGroupEntries;
        } while (read && text.Take(','));
        read = read && text.Take(']');
      }
      if (!read) {
        if (weights) {
          rcn.rcnWeights.resize(before);
        } else {
          rcn.rcnVertexIndices.resize(before);
        }
        return false;
      }
      (weights ? rcn.rcnWeightGroupSizes : rcn.rcnGroupSizes)
          .push_back(static_cast<std::uint8_t>(count));
      return true;
    }
    case EFrame::kTags: {
      // A tag with nothing of its own: its type's name or number.
      std::optional<std::uint32_t> eType;
      if (text.Value(v)) {
        if (v.kind == StValue::Kind::kString) {
          eType = TypeNamed(v.text);
        } else if (const auto number = TryUnsigned(v, UINT32_MAX)) {
          eType = static_cast<std::uint32_t>(*number);
        }
      }
      if (!eType.has_value() || HasValuesOfItsOwn(*eType) || list.depth > limits_.maxNestingDepth) {
        return false;
      }
      NewTag(*list.tag, *eType, list.depth);
      return true;
    }
    default:
      return false;
  }
}

void CBuilder::ReadAhead(bool afterEntry) {
  StFrame& list = Top();
  const bool direct = list.kind == EFrame::kEntryList || list.kind == EFrame::kStrings ||
                      list.kind == EFrame::kNodes || list.kind == EFrame::kInfluences ||
                      list.kind == EFrame::kGroups || list.kind == EFrame::kWeightGroups ||
                      list.kind == EFrame::kTags;
  if (reading_ != EListReading::kDirect || !direct) {
    return;
  }
  // The reader goes on from where the builder leaves the place; what the builder read is
  // counted for the places the reader names.
  const char* started = text_.at;
  CPlainText text(text_.at, text_.PlainEnd());
  const char* slideFrom = text_.SlideFrom();
  // The reader's state is the list's right after its '[' (however many entries are read here),
  // or, after an entry it read, a value's.
  bool first = !afterEntry;
  for (;;) {
    if (text.At() >= slideFrom) {
      MoveOn(text, started);
      slideFrom = text_.SlideFrom();
    }
    const char* beforeSeparator = text.At();
    const char next = text.Peek();
    if (text.At() == text_.PlainEnd() && text.At() >= slideFrom && MoveOn(text, started)) {
      slideFrom = text_.SlideFrom();
      continue;  // white space up to the plain end
    }
    if (next == ']' || text.At() == text_.PlainEnd()) {
      // The reader closes the list, finds the text cut, or takes the entries after the window's
      // last separator.
      Leave(started, text.At());
      return;
    }
    if (!first) {
      if (next != ',') {
        if (afterEntry) {
          Leave(started, beforeSeparator);  // the reader, after its value, says what is wrong
          return;
        }
        SyntaxError(text.At(), "syntax error while parsing array - expected ',' or ']'");
      }
      text.Seek(text.At() + 1);
    }
    text.SkipSpace();
    const char* entryStart = text.At();
    if (!ReadEntry(list, text)) {
      if (afterEntry) {
        Leave(started, beforeSeparator);
      } else {
        // The reader takes the entry as the list's first. The window holds what follows (see
        // PlainEnd).
        if (!first && !BeginsValue(text_.NextCharacter(entryStart))) {
          SyntaxError(entryStart, "syntax error while parsing array - expected a value");
        }
        Leave(started, entryStart);
      }
      return;
    }
    ++list.index;
    first = false;
  }
}

void CBuilder::Leave(const char* started, const char* place) {
  skipped_ += static_cast<std::uint64_t>(place - started);
  text_.at = place;
}

bool CBuilder::MoveOn(CPlainText& text, const char*& started) {
  Leave(started, text.At());
  const bool moved = text_.Slide();
  started = text_.at;
  text = CPlainText(text_.at, text_.PlainEnd());
  return moved;
}


}  // namespace

namespace {

std::shared_ptr<CGameCloth> BuildFromWindow(CTextWindow& text, CConsole& console,
                                            const StLimits& limits, bool readListsDirectly) {
  CBuilder builder(text, console, limits,
                   readListsDirectly ? EListReading::kDirect : EListReading::kByReader);
  Json::sax_parse(CPlaceIterator(&text), CPlaceIterator(nullptr), &builder);
  return builder.Finish();
}

}  // namespace

struct CJsonEventBuilder::StImpl {
  StImpl(CConsole& console, const StLimits& limits)
      : window(CTextWindow::ForEvents()),
        builder(window, console, limits, EListReading::kByReader) {}

  // A producer need not keep to JSON's grammar as a text's reader does: what it may give next.
  enum class EEvent : std::uint8_t { kValue, kOpenObject, kOpenArray, kKey, kCloseObject, kCloseArray };
  // Fails where a value cannot come next (a whole list stands for a value).
  void CheckValue() const {
    if (complete) {
      throw CJsonError("", "the document is complete: nothing may follow it");
    }
    if (!open.empty() && open.back() && !keyed) {
      throw CJsonError("", "a value in an object without its key");
    }
  }
  void Grammar(EEvent event) {
    const bool inObject = !open.empty() && open.back();
    if (complete) {
      throw CJsonError("", "the document is complete: nothing may follow it");
    }
    switch (event) {
      case EEvent::kKey:
        if (!inObject || keyed) {
          throw CJsonError("", "a key where a value is expected, or outside an object");
        }
        keyed = true;
        return;
      case EEvent::kCloseObject:
      case EEvent::kCloseArray:
        if (open.empty() || open.back() != (event == EEvent::kCloseObject) || keyed) {
          throw CJsonError("", "an end where none is open, or where a value is expected");
        }
        open.pop_back();
        complete = open.empty();
        return;
      default:
        if (inObject && !keyed) {
          throw CJsonError("", "a value in an object without its key");
        }
        keyed = false;
        if (event != EEvent::kValue) {
          open.push_back(event == EEvent::kOpenObject);
        } else {
          complete = open.empty();
        }
    }
  }

  CTextWindow window;
  CBuilder builder;
  std::vector<bool> open;  // the objects (true) and arrays open
  bool keyed = false;      // an object's key was given, its value not yet
  bool complete = false;
};

CJsonEventBuilder::CJsonEventBuilder(CConsole& console, const StLimits& limits)
    : impl_(std::make_unique<StImpl>(console, limits)) {}
CJsonEventBuilder::~CJsonEventBuilder() = default;

void CJsonEventBuilder::Null() {
  impl_->Grammar(StImpl::EEvent::kValue);
  impl_->builder.Scalar(StValue{});
}
void CJsonEventBuilder::Bool(bool value) {
  impl_->Grammar(StImpl::EEvent::kValue);
  StValue v;
  v.kind = StValue::Kind::kBool;
  v.boolean = value;
  impl_->builder.Scalar(v);
}
void CJsonEventBuilder::Signed(std::int64_t value) {
  impl_->Grammar(StImpl::EEvent::kValue);
  StValue v;
  v.kind = value < 0 ? StValue::Kind::kSigned : StValue::Kind::kUnsigned;
  v.signedValue = value;
  v.unsignedValue = static_cast<std::uint64_t>(value);
  impl_->builder.Scalar(v);
}
void CJsonEventBuilder::Unsigned(std::uint64_t value) {
  impl_->Grammar(StImpl::EEvent::kValue);
  StValue v;
  v.kind = StValue::Kind::kUnsigned;
  v.unsignedValue = value;
  impl_->builder.Scalar(v);
}
void CJsonEventBuilder::Number(std::string_view text) {
  impl_->Grammar(StImpl::EEvent::kValue);
  StValue v;
  CPlainText number(text.data(), text.data() + text.size());
  if (!number.Number(v) || number.At() != text.data() + text.size()) {
    v = StValue{};
    v.kind = StValue::Kind::kString;
    v.text = text;  // not a number: the value's place says what it expected
  }
  impl_->builder.Scalar(v);
}
void CJsonEventBuilder::Float(std::uint32_t bits) {
  if (impl_->builder.TakesFloat()) {
    // Where the form has a float: the bits themselves, as the text of them would give them.
    impl_->Grammar(StImpl::EEvent::kValue);
    StValue v;
    v.kind = StValue::Kind::kBits;
    v.bits = bits;
    impl_->builder.Scalar(v);
    return;
  }
  char text[kF32TextRoom];
  const std::size_t length = FormatF32(bits, text);
  if (text[0] == '"') {
    String(std::string_view(text + 1, length - 2));
  } else {
    Number(std::string_view(text, length));
  }
}
void CJsonEventBuilder::String(std::string_view utf8) {
  impl_->Grammar(StImpl::EEvent::kValue);
  StValue v;
  v.kind = StValue::Kind::kString;
  v.text = utf8;
  impl_->builder.Scalar(v);
}
void CJsonEventBuilder::BeginObject() {
  impl_->Grammar(StImpl::EEvent::kOpenObject);
  impl_->builder.Open(true);
}
void CJsonEventBuilder::Key(std::string_view key) {
  impl_->Grammar(StImpl::EEvent::kKey);
  impl_->builder.Key(key);
}
void CJsonEventBuilder::EndObject() {
  impl_->Grammar(StImpl::EEvent::kCloseObject);
  impl_->builder.Close();
}
void CJsonEventBuilder::BeginArray() {
  impl_->Grammar(StImpl::EEvent::kOpenArray);
  impl_->builder.Open(false);
}
void CJsonEventBuilder::EndArray() {
  impl_->Grammar(StImpl::EEvent::kCloseArray);
  impl_->builder.Close();
}
bool CJsonEventBuilder::Rows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                             std::span<const StRowField> fields, bool entryArrays, bool lasting) {
  impl_->CheckValue();
  if (!impl_->builder.TakeRows(rows, count, rowBytes, fields, entryArrays, lasting)) {
    return false;
  }
  impl_->Grammar(StImpl::EEvent::kValue);
  return true;
}
bool CJsonEventBuilder::TakesRows() const {
  return impl_->builder.TakesRows();
}
bool CJsonEventBuilder::Groups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows,
                               std::uint64_t count, std::size_t rowBytes,
                               std::span<const StRowField> fields, bool entryArrays) {
  impl_->CheckValue();
  if (!impl_->builder.TakeGroups(sizes, rows, count, rowBytes, fields, entryArrays)) {
    return false;
  }
  impl_->Grammar(StImpl::EEvent::kValue);
  return true;
}
bool CJsonEventBuilder::Influences(const std::int32_t* nodes, const std::uint32_t* weights,
                                   std::uint64_t vertices, std::uint64_t slots) {
  impl_->CheckValue();
  if (!impl_->builder.TakeInfluences(nodes, weights, vertices, slots)) {
    return false;
  }
  impl_->Grammar(StImpl::EEvent::kValue);
  return true;
}
std::uint64_t CJsonEventBuilder::TakenEntryBytes() const {
  return impl_->builder.TakenEntryBytes();
}
std::shared_ptr<CGameCloth> CJsonEventBuilder::Finish() {
  return impl_->builder.Finish();
}

std::shared_ptr<CGameCloth> BuildDocument(std::span<const std::uint8_t> json, CConsole& console,
                                          const StLimits& limits, bool readListsDirectly) {
  CTextWindow text(json);
  return BuildFromWindow(text, console, limits, readListsDirectly);
}

std::shared_ptr<CGameCloth> BuildDocument(CJsonTextSource& json, CConsole& console,
                                          const StLimits& limits, bool readListsDirectly,
                                          std::size_t windowBytes) {
  CTextWindow text(json, windowBytes);
  return BuildFromWindow(text, console, limits, readListsDirectly);
}

void BuildToSink(std::span<const std::uint8_t> json, COutputSink& sink, const StLimits& limits) {
  CQuietConsole quiet;
  std::shared_ptr<CGameCloth> document = BuildDocument(json, quiet.Console(), limits);
  EncodeClothToSink(document, sink, quiet.Console());
}

void BuildToSink(CJsonTextSource& json, COutputSink& sink, const StLimits& limits) {
  CQuietConsole quiet;
  std::shared_ptr<CGameCloth> document = BuildDocument(json, quiet.Console(), limits);
  EncodeClothToSink(document, sink, quiet.Console());
}

}  // namespace qvrjson
