#include "json/json_build.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/reason.h"
#include "document/records.h"
#include "document/tag.h"
#include "json/json_form.h"
#include "json/json_source.h"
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

// ---- What the reader hands over ----------------------------------------------------------------

struct StValue {
  enum class Kind : std::uint8_t { kNull, kBool, kSigned, kUnsigned, kFloat, kString };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t signedValue = 0;
  std::uint64_t unsignedValue = 0;
  std::string_view text;  // a float's own text, or the string's bytes
};

// What was found instead of what was expected, for a message.
std::string Found(const StValue& value) {
  switch (value.kind) {
    case StValue::Kind::kNull:
      return "null";
    case StValue::Kind::kBool:
      return value.boolean ? "true" : "false";
    case StValue::Kind::kSigned:
      return std::to_string(value.signedValue);
    case StValue::Kind::kUnsigned:
      return std::to_string(value.unsignedValue);
    case StValue::Kind::kFloat:
      return std::string(value.text);
    case StValue::Kind::kString:
      break;
  }
  std::string shown;
  const std::string_view text = value.text.substr(0, 40);
  AppendJsonString(shown, IsValidUtf8(text) ? text : std::string_view("…"));
  return value.text.size() > text.size() ? shown + "…" : shown;
}

// ---- Conversions that say whether they could ---------------------------------------------------

// An integer as its sign and magnitude.
struct StIntegral {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// The integer a number's text stands for exactly ("4.0", "0.4e1", "-0.0", "1e3"); none when it
// has a fraction or lies beyond 64 bits. Other languages' writers give integral values so, and
// JSON Schema counts them as integers.
std::optional<StIntegral> IntegralOfText(std::string_view text) {
  StIntegral integral;
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    integral.negative = true;
    ++at;
  }
  // The significant digits, and the power of ten they are scaled by.
  std::string_view whole;
  std::string_view fraction;
  const std::size_t wholeStart = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    ++at;
  }
  whole = text.substr(wholeStart, at - wholeStart);
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionStart = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ++at;
    }
    fraction = text.substr(fractionStart, at - fractionStart);
  }
  std::int64_t exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negativeExponent = text[at] == '-';
      ++at;
    }
    if (at == text.size()) {
      return std::nullopt;
    }
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') {
        return std::nullopt;
      }
      exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 100000);
    }
    exponent = negativeExponent ? -exponent : exponent;
  }
  if (at != text.size() || whole.empty()) {
    return std::nullopt;
  }
  std::string digits = std::string(whole) + std::string(fraction);
  exponent -= static_cast<std::int64_t>(fraction.size());
  const std::size_t leading = digits.find_first_not_of('0');
  if (leading == std::string::npos) {
    return integral;  // zero, of either sign
  }
  digits.erase(0, leading);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 20) {
    return std::nullopt;
  }
  digits.append(static_cast<std::size_t>(exponent), '0');
  for (const char digit : digits) {
    const auto d = static_cast<std::uint64_t>(digit - '0');
    if (integral.magnitude > (UINT64_MAX - d) / 10) {
      return std::nullopt;
    }
    integral.magnitude = integral.magnitude * 10 + d;
  }
  return integral;
}

// Any JSON number of an integral value: an integer (-0 among them), or a number written with a
// fraction or an exponent that is integral all the same.
std::optional<StIntegral> IntegralOf(const StValue& v) {
  switch (v.kind) {
    case StValue::Kind::kUnsigned:
      return StIntegral{false, v.unsignedValue};
    case StValue::Kind::kSigned:
      return StIntegral{v.signedValue < 0,
                        v.signedValue < 0 ? 0 - static_cast<std::uint64_t>(v.signedValue)
                                          : static_cast<std::uint64_t>(v.signedValue)};
    case StValue::Kind::kFloat:
      return IntegralOfText(v.text);
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> TryUnsigned(const StValue& v, std::uint64_t most) {
  if (v.kind == StValue::Kind::kUnsigned) {
    return v.unsignedValue <= most ? std::optional<std::uint64_t>(v.unsignedValue) : std::nullopt;
  }
  const std::optional<StIntegral> integral = IntegralOf(v);
  if (integral.has_value() && (!integral->negative || integral->magnitude == 0) &&
      integral->magnitude <= most) {
    return integral->magnitude;
  }
  return std::nullopt;
}

std::optional<std::int64_t> TrySigned(const StValue& v, std::int64_t least, std::int64_t most) {
  const std::optional<StIntegral> integral = IntegralOf(v);
  if (!integral.has_value()) {
    return std::nullopt;
  }
  if (!integral->negative || integral->magnitude == 0) {
    if (integral->magnitude <= static_cast<std::uint64_t>(most)) {
      return static_cast<std::int64_t>(integral->magnitude);
    }
    return std::nullopt;
  }
  if (least < 0 && integral->magnitude <= 0 - static_cast<std::uint64_t>(least)) {
    return static_cast<std::int64_t>(0 - integral->magnitude);
  }
  return std::nullopt;
}

std::optional<F32Bits> TryFloat(const StValue& v) {
  switch (v.kind) {
    case StValue::Kind::kSigned:
      return F32FromInteger(v.signedValue);
    case StValue::Kind::kUnsigned:
      return F32FromUnsigned(v.unsignedValue);
    case StValue::Kind::kFloat:
      return F32FromNumberText(v.text);
    case StValue::Kind::kString:
      return F32FromString(v.text);
    default:
      return std::nullopt;
  }
}

// ---- Plain JSON, read straight from the text
// -----------------------------------------------------
//
// nlohmann-json's reader takes some 150 to 250 ns a number, far more than a conversion takes
// per value: the long lists of a file (millions of vectors, slots, weights) are read straight
// from the text instead, for as long as their entries are plain (numbers, and strings of
// printable ASCII without escapes) and of the shape the list wants. What is not plain, or not
// right, is left to the reader at the start of its entry, which then reads it as ever and says
// what is wrong: a document reads the same either way (the tests read each both ways).

// The part of the text in memory, and the reader's place in it, which the builder moves past
// what it reads itself: the whole text when it is given whole, or a window that moves through a
// source, so that a large document costs its window and not its size. A few bytes before the
// window's start stay, for the place a syntax error names.
class CTextWindow {
 public:
  explicit CTextWindow(std::span<const std::uint8_t> whole)
      : begin_(reinterpret_cast<const char*>(whole.data())),
        end_(begin_ + whole.size()),
        plainEnd_(end_),
        total_(whole.size()) {
    at = begin_;
  }
  CTextWindow(CJsonTextSource& source, std::size_t windowBytes)
      : source_(&source),
        total_(source.Size()),
        slideBytes_(std::clamp<std::size_t>(windowBytes / 4, 1, kMostSlideBytes)) {
    buffer_.resize(kKeptBytes + std::max<std::size_t>(windowBytes, 1));
    begin_ = end_ = at = buffer_.data();
    Fill(0, 0);
  }

  const char* at = nullptr;

  const char* End() const { return end_; }
  // Where entries can be read straight from the text to: the end of the text, or just past the
  // window's last ',' that some character other than white space follows in the window. No
  // entry read before it is cut, the separator after such an entry stands before it, and the
  // window holds the start of what follows the last separator.
  const char* PlainEnd() const { return plainEnd_; }
  // The first character from `place` on that is not white space, or 0 where the window ends.
  char NextCharacter(const char* place) const {
    while (place < end_ && (*place == ' ' || *place == '\n' || *place == '\r' || *place == '\t')) {
      ++place;
    }
    return place < end_ ? *place : '\0';
  }
  // The size of the whole text, as far as it is known ahead.
  std::uint64_t TotalSize() const { return total_; }

  // Whether the place is at the window's end, the window moved on where the text goes on.
  bool More() {
    if (at == end_) {
      Slide();
    }
    return at != end_;
  }
  // From where on the builder had better move the window on before it reads further: near the
  // plain end, where more text may follow; the end of the text where none does.
  const char* SlideFrom() const {
    if (source_ == nullptr || ended_) {
      return end_;
    }
    return plainEnd_ - std::min(slideBytes_, static_cast<std::size_t>(plainEnd_ - at));
  }
  // Moves the window on so that the place and what follows it stay, and reads what follows
  // the window; false when nothing more could be read (the end of the text, or a window full
  // of what follows the place).
  bool Slide() {
    if (source_ == nullptr || ended_) {
      return false;
    }
    const char* keptFrom =
        at - std::min<std::size_t>(kKeptBytes, static_cast<std::size_t>(at - begin_));
    const auto kept = static_cast<std::size_t>(end_ - keptFrom);
    if (kept == buffer_.size()) {
      return false;
    }
    CountLines(begin_, keptFrom, line_, column_);
    start_ += static_cast<std::uint64_t>(keptFrom - begin_);
    const auto place = static_cast<std::size_t>(at - keptFrom);
    std::memmove(buffer_.data(), keptFrom, kept);
    Fill(kept, place);
    return true;
  }

  // The place of a character counted from the start of the text, or the nearest the window
  // holds.
  const char* PlaceOf(std::uint64_t offset) const {
    const std::uint64_t held = static_cast<std::uint64_t>(end_ - begin_);
    return begin_ + static_cast<std::size_t>(std::min(offset - std::min(offset, start_), held));
  }
  // The line and column (from 1) of a place in the window: a column counts characters, not
  // the bytes of each.
  std::pair<std::uint64_t, std::uint64_t> LineAndColumn(const char* place) const {
    std::uint64_t line = line_;
    std::uint64_t column = column_;
    CountLines(begin_, place, line, column);
    return {line, column};
  }

 private:
  static constexpr std::size_t kKeptBytes = 64;
  static constexpr std::size_t kMostSlideBytes = 64 << 10;

  static void CountLines(const char* from, const char* to, std::uint64_t& line,
                         std::uint64_t& column) {
    for (const char* p = from; p < to; ++p) {
      if (*p == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*p) & 0xC0u) != 0x80u) {
        ++column;
      }
    }
  }

  // Reads after the first `kept` bytes of the buffer until it is full or the text ends; the
  // place is then `place` bytes into the buffer.
  void Fill(std::size_t kept, std::size_t place) {
    std::size_t held = kept;
    while (held < buffer_.size()) {
      const std::size_t read =
          source_->Read(std::span<char>(buffer_.data() + held, buffer_.size() - held));
      if (read == 0) {
        ended_ = true;
        break;
      }
      held += read;
    }
    begin_ = buffer_.data();
    at = begin_ + place;
    end_ = begin_ + held;
    plainEnd_ = end_;
    if (!ended_) {
      plainEnd_ = at;
      bool followed = false;
      for (const char* p = end_; p > at; --p) {
        const char c = p[-1];
        if (c == ',' && followed) {
          plainEnd_ = p;
          break;
        }
        followed = followed || !(c == ' ' || c == '\n' || c == '\r' || c == '\t');
      }
    }
  }

  CJsonTextSource* source_ = nullptr;
  std::vector<char> buffer_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* plainEnd_ = nullptr;
  std::uint64_t start_ = 0;  // where the window begins in the text
  std::uint64_t line_ = 1;   // and its line and column there
  std::uint64_t column_ = 1;
  std::uint64_t total_ = 0;
  std::size_t slideBytes_ = 0;
  bool ended_ = false;
};

// The text as nlohmann-json's reader takes it, through the window's place; the window moves on
// as the reader asks whether it is at the end.
class CPlaceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  explicit CPlaceIterator(CTextWindow* window) : window_(window) {}  // none: the end
  const char& operator*() const { return *window_->at; }
  CPlaceIterator& operator++() {
    ++window_->at;
    return *this;
  }
  CPlaceIterator operator++(int) {
    CPlaceIterator before = *this;
    ++window_->at;
    return before;
  }
  friend bool operator==(const CPlaceIterator& a, const CPlaceIterator& b) {
    return a.AtEnd() == b.AtEnd();
  }
  friend bool operator!=(const CPlaceIterator& a, const CPlaceIterator& b) { return !(a == b); }

 private:
  bool AtEnd() const { return window_ == nullptr || !window_->More(); }
  CTextWindow* window_;
};

class CPlainText {
 public:
  CPlainText(const char* at, const char* end) : at_(at), end_(end) {}

  const char* At() const { return at_; }
  void Seek(const char* at) { at_ = at; }
  void SkipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
      ++at_;
    }
  }
  // The next character after white space, or 0 at the end.
  char Peek() {
    SkipSpace();
    return at_ < end_ ? *at_ : '\0';
  }
  bool Take(char c) {
    if (Peek() != c) {
      return false;
    }
    ++at_;
    return true;
  }
  // A number, or a plain string.
  bool Value(StValue& value) {
    const char c = Peek();
    return c == '"' ? String(value) : Number(value);
  }
  bool String(StValue& value) {
    if (Peek() != '"') {
      return false;
    }
    const char* start = at_ + 1;
    for (const char* p = start; p < end_; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        value.kind = StValue::Kind::kString;
        value.text = std::string_view(start, static_cast<std::size_t>(p - start));
        at_ = p + 1;
        return true;
      }
      if (c < 0x20 || c >= 0x7F || c == '\\') {
        return false;  // escapes, controls and UTF-8 are the reader's to check
      }
    }
    return false;
  }
  // A number by the JSON grammar: an integer as the reader gives it (signed when negative,
  // unsigned else, and a float when it does not fit 64 bits), anything else as its text.
  bool Number(StValue& value) {
    const char* p = at_;
    auto digit = [&] { return p < end_ && static_cast<unsigned char>(*p - '0') < 10; };
    const bool negative = p < end_ && *p == '-';
    if (negative) {
      ++p;
    }
    // The integer part, its value kept as it is read while it fits.
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (p < end_ && *p == '0') {
      ++p;
    } else if (digit()) {
      while (digit()) {
        const auto d = static_cast<std::uint64_t>(*p - '0');
        fits = fits && magnitude <= (UINT64_MAX - d) / 10;
        magnitude = magnitude * 10 + d;
        ++p;
      }
    } else {
      return false;
    }
    bool integer = true;
    if (p < end_ && *p == '.') {
      ++p;
      if (!digit()) {
        return false;
      }
      while (digit()) {
        ++p;
      }
      integer = false;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) {
        ++p;
      }
      if (!digit()) {
        return false;
      }
      while (digit()) {
        ++p;
      }
      integer = false;
    }
    value.text = std::string_view(at_, static_cast<std::size_t>(p - at_));
    value.kind = StValue::Kind::kFloat;
    if (integer && fits) {
      if (!negative) {
        value.kind = StValue::Kind::kUnsigned;
        value.unsignedValue = magnitude;
      } else if (magnitude <= std::uint64_t{1} << 63) {
        value.kind = StValue::Kind::kSigned;
        value.signedValue = static_cast<std::int64_t>(0 - magnitude);
      }
    }
    at_ = p;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

// Whether a value may begin with the character.
bool BeginsValue(char c) {
  return c == '[' || c == '{' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
         c == 'f' || c == 'n';
}

// How a document's lists are read: straight from the text where they are plain, or all by the
// reader (which the tests compare with the first).
enum class EListReading : std::uint8_t { kDirect, kByReader };

// ---- Where the reader is -----------------------------------------------------------------------

enum class EFrame : std::uint8_t {
  kTop,  // before the document
  kDocument,
  kStrings,
  kNodes,
  kBytesText,  // {"bytes": ...} in place of a text
  kMeshes,
  kMesh,
  kEntryList,  // a list of file entries
  kEntry,      // one entry's fields
  kFloats,     // a fixed number of floats
  kForce,
  kConstraints,
  kConstraint,
  kSkin,
  kInfluences,
  kVertexPairs,  // a vertex's [node, weight] pairs
  kPair,
  kRawVertex,  // {"slots": ...}
  kRawSlots,
  kRcnGroups,
  kGroups,
  kGroup,
  kWeightGroups,
  kWeightGroup,
  kLinkTarget,
  kCollisionGroups,
  kCollisionGroup,
  kTags,
  kTag,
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

// The lists of file entries a document holds, by where their bytes go.
enum class EList : std::uint8_t {
  kNone,
  kSubObjVertices,
  kSimVertices,
  kOldVertices,
  kLinkSources,
  kSkinCalc,
  kSkinPaste,
  kRcnValues,
  kLines,
  kLineNodes,
  kForceEntries,
  kConstraintEntries,
  kSkinNodes,
  kVectorsA,
  kVectorsB,
  kSourceIndices,
  kTargetIndices,
  kLinkWeights,
  kCollisionEntries,
  kCollisionIndices,
};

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
  std::uint32_t keyId = 0;  // objects: the member being read, by its place in the frame's keys
  std::string key;
  std::uint64_t index = 0;  // arrays: the entry being read
  std::uint64_t seen = 0;   // objects: the members read, a bit each

  StSimMesh* mesh = nullptr;
  std::size_t meshIndex = 0;
  StTag* tag = nullptr;
  int depth = 0;  // kTags: the depth of the tags it holds
  // kTag: its place in the tree's pre-order (the root 0), and its type and text as given: the
  // tag takes them as it closes, since its members come in any order and a String holds no
  // children where they would lie.
  std::uint64_t tagNumber = 0;
  std::uint32_t tagType = kTagRoot;
  std::string_view tagText;
  const StEntryForm* form = nullptr;
  EList list = EList::kNone;
  std::vector<std::uint8_t> owned;             // kEntryList, kWeightGroup: the entries
  std::vector<std::uint8_t>* bytes = nullptr;  // kEntry, kRawSlots, kVertexPairs: written into
  std::uint64_t start = 0;                     // kEntry, kVertexPairs: where it begins in them
  F32Bits* floats = nullptr;                   // kFloats
  std::size_t floatCount = 0;
  std::size_t item = 0;  // kConstraint: the kind; kCollisionGroup: the group's position
  StFrame* skinFrame = nullptr;
  std::unique_ptr<StSkinState> skin;   // kSkin
  std::unique_ptr<StCapsule> capsule;  // kTag
  std::int64_t number = 0;             // kTag: "mesh", kCollisionGroup: "fixedPart"
};

// The members each kind of object has, in the order of their bits.
constexpr std::string_view kDocumentKeys[] = {key::kFormat, key::kStrings, key::kNodes,
                                              key::kMeshes, key::kTree};
enum EDocumentKey : std::uint32_t { kFormatKey, kStringsKey, kNodesKey, kMeshesKey, kTreeKey };
constexpr std::string_view kBytesKeys[] = {key::kBytes};
constexpr std::string_view kForceKeys[] = {key::kValues, key::kEntries};
constexpr std::string_view kConstraintKeys[] = {key::kHeaderParam, key::kEntries};
constexpr std::string_view kSkinKeys[] = {key::kNodes, key::kSlotsPerVertex, key::kVectorsA,
                                          key::kVectorsB, key::kInfluences};
enum ESkinKey : std::uint32_t {
  kSkinNodesKey,
  kSlotsKey,
  kVectorsAKey,
  kVectorsBKey,
  kInfluencesKey
};
constexpr std::string_view kRawVertexKeys[] = {key::kSlots};
constexpr std::string_view kRcnGroupKeys[] = {key::kGroups, key::kWeightGroups};
constexpr std::string_view kLinkTargetKeys[] = {key::kSourceMesh, key::kWeightsPerVertex,
                                                key::kSourceIndices, key::kTargetIndices,
                                                key::kWeights};
constexpr std::string_view kCollisionGroupKeys[] = {key::kFixedPart, key::kWordAt12, key::kWordAt48,
                                                    key::kWordAt60,  key::kEntries,  key::kIndices};
constexpr std::string_view kTagKeys[] = {
    key::kType, key::kMesh,   key::kText,       key::kCopies,       key::kName,
    key::kNode, key::kParams, key::kExtraParam, key::kTrailingWord, key::kChildren};
enum ETagKey : std::uint32_t {
  kTypeKey,
  kMeshKey,
  kTextKey,
  kCopiesKey,
  kNameKey,
  kNodeKey,
  kParamsKey,
  kExtraParamKey,
  kTrailingWordKey,
  kChildrenKey
};

constexpr auto kMeshKeyNames = [] {
  std::array<std::string_view, kMeshKeyCount> names{};
  for (std::size_t i = 0; i < kMeshKeyCount; ++i) {
    names[i] = kMeshKeys[i].name;
  }
  return names;
}();
constexpr auto kConstraintKindNames = [] {
  std::array<std::string_view, kConstraintKindCount> names{};
  for (std::size_t i = 0; i < kConstraintKindCount; ++i) {
    names[i] = kConstraintLayouts[i].name;
  }
  return names;
}();

std::span<const std::string_view> KeysOf(EFrame frame) {
  switch (frame) {
    case EFrame::kDocument:
      return kDocumentKeys;
    case EFrame::kBytesText:
      return kBytesKeys;
    case EFrame::kMesh:
      return kMeshKeyNames;
    case EFrame::kForce:
      return kForceKeys;
    case EFrame::kConstraints:
      return kConstraintKindNames;
    case EFrame::kConstraint:
      return kConstraintKeys;
    case EFrame::kSkin:
      return kSkinKeys;
    case EFrame::kRawVertex:
      return kRawVertexKeys;
    case EFrame::kRcnGroups:
      return kRcnGroupKeys;
    case EFrame::kLinkTarget:
      return kLinkTargetKeys;
    case EFrame::kCollisionGroup:
      return kCollisionGroupKeys;
    case EFrame::kTag:
      return kTagKeys;
    default:
      return {};
  }
}

std::string KeyList(std::span<const std::string_view> keys) {
  std::string list;
  for (const std::string_view each : keys) {
    list += (list.empty() ? "" : ", ") + std::string(each);
  }
  return list;
}

// The least text a mesh takes in a document that builds: {"vertexCount":0,"auxValue":0} and
// its tag, {"type":5,"mesh":0}.
constexpr std::size_t kLeastTextOfMesh = 48;

constexpr std::uint64_t Bit(std::uint32_t position) {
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

bool IsCapsuleType(std::uint32_t eType) {
  return eType == kTagCapsuleStandard || eType == kTagCapsuleTapered;
}

void PutLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// ---- The handler -------------------------------------------------------------------------------

class CBuilder {
 public:
  CBuilder(CTextWindow& text, CConsole& console, const StLimits& limits, EListReading reading)
      : text_(text),
        reading_(reading),
        document_(std::make_shared<CGameCloth>(std::span<const std::uint8_t>(), console, limits)),
        limits_(limits) {
    document_->CreateSubParsers();
    document_->recordForm = RecordForm::kVersion2;
    auto root = std::make_unique<StTag>();
    root->eType = kTagRoot;
    document_->rootTag = std::move(root);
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

  std::shared_ptr<CGameCloth> Finish();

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
  void Scalar(const StValue& value);
  void Open(bool object);
  void Key(const std::string& name);
  void Close();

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
  void TakeEntries(StFrame& parent, EList list, const StEntryForm& form,
                   std::vector<std::uint8_t> bytes);
  // `opened`: the tag is the object on top, whose own pointer names it; else the value being read.
  StTag& NewTag(StTag& parent, std::uint32_t eType, int depth, bool opened = false);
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

  CTextWindow& text_;
  EListReading reading_;
  std::uint64_t skipped_ = 0;  // characters the builder read past the reader
  std::shared_ptr<CGameCloth> document_;
  StLimits limits_;
  std::vector<StFrame> frames_;

  std::vector<std::string> strings_;
  std::unordered_map<std::string, std::int32_t> stringIndex_;
  std::vector<std::string> nodes_;
  // Views of nodes_, made once it is whole: the first position of each name.
  std::unordered_map<std::string_view, std::int32_t> nodeIndex_;
  std::uint64_t documentSeen_ = 0;
  // By mesh: the sections read (a bit each EMeshKey), and the constraint kinds.
  std::vector<std::uint64_t> meshSections_;
  std::vector<std::uint64_t> meshConstraintKinds_;
  struct StMeshTag {
    std::uint64_t tagNumber;  // its place in the tree's pre-order
    std::uint64_t mesh;
    std::string pointer;
  };
  std::vector<StMeshTag> meshTags_;
  std::uint64_t tagsMade_ = 0;
  // The pointer of the first capsule's null name or node.
  std::optional<std::string> unnamedCapsule_;
};

// ---- Slots
// ---------------------------------------------------------------------------------------

StSlot CBuilder::SlotAt() const {
  const StFrame& f = frames_.back();
  auto list = [](EFrame child) { return StSlot{ESlot::kArray, child}; };
  auto object = [](EFrame child) { return StSlot{ESlot::kObject, child}; };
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
      return object(EFrame::kDocument);
    case EFrame::kDocument:
      switch (f.keyId) {
        case kFormatKey:
          return {ESlot::kFormat};
        case kStringsKey:
          return list(EFrame::kStrings);
        case kNodesKey:
          return list(EFrame::kNodes);
        case kMeshesKey:
          return list(EFrame::kMeshes);
        default:
          return list(EFrame::kTags);
      }
    case EFrame::kStrings:
    case EFrame::kNodes:
      return {ESlot::kText};
    case EFrame::kBytesText:
      return {ESlot::kText};  // its string is taken as it stands
    case EFrame::kMeshes:
      return object(EFrame::kMesh);
    case EFrame::kMesh:
      switch (static_cast<EMeshKey>(f.keyId)) {
        case EMeshKey::kMeshName:
        case EMeshKey::kObjectName:
          return {ESlot::kStringRef};
        case EMeshKey::kVertexCount:
        case EMeshKey::kAuxValue:
        case EMeshKey::kSkinVectorCount:
          return {ESlot::kU32};
        case EMeshKey::kFlagAt28:
        case EMeshKey::kFlagAt32:
          return {ESlot::kBool};
        case EMeshKey::kSkin:
          return object(EFrame::kSkin);
        case EMeshKey::kForce:
          return object(EFrame::kForce);
        case EMeshKey::kConstraints:
          return object(EFrame::kConstraints);
        case EMeshKey::kRcnGroups:
          return object(EFrame::kRcnGroups);
        case EMeshKey::kLinkTarget:
          return object(EFrame::kLinkTarget);
        case EMeshKey::kCollisionGroups:
          return list(EFrame::kCollisionGroups);
        default:
          return list(EFrame::kEntryList);
      }
    case EFrame::kEntryList:
      return f.form->Scalar() ? field(*f.form, 0) : list(EFrame::kEntry);
    case EFrame::kEntry:
      return field(*f.form, f.index);
    case EFrame::kFloats:
      return f.index < f.floatCount ? StSlot{ESlot::kF32} : StSlot{ESlot::kArray};
    case EFrame::kForce:
      return f.keyId == 0 ? list(EFrame::kFloats) : list(EFrame::kEntryList);
    case EFrame::kConstraints:
      return object(EFrame::kConstraint);
    case EFrame::kConstraint:
      return f.keyId == 0 ? StSlot{ESlot::kI32} : list(EFrame::kEntryList);
    case EFrame::kSkin:
      switch (f.keyId) {
        case kSlotsKey:
          return {ESlot::kU32};
        case kInfluencesKey:
          return list(EFrame::kInfluences);
        default:
          return list(EFrame::kEntryList);
      }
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
    case EFrame::kRcnGroups:
      return f.keyId == 0 ? list(EFrame::kGroups) : list(EFrame::kWeightGroups);
    case EFrame::kGroups:
      return list(EFrame::kGroup);
    case EFrame::kGroup:
      return {ESlot::kI32};
    case EFrame::kWeightGroups:
      return list(EFrame::kWeightGroup);
    case EFrame::kWeightGroup:
      return list(EFrame::kEntry);
    case EFrame::kLinkTarget:
      switch (f.keyId) {
        case 0:
          return {ESlot::kStringRef};
        case 1:
          return {ESlot::kU32};
        default:
          return list(EFrame::kEntryList);
      }
    case EFrame::kCollisionGroups:
      return object(EFrame::kCollisionGroup);
    case EFrame::kCollisionGroup:
      return f.keyId < 4 ? StSlot{ESlot::kU32} : list(EFrame::kEntryList);
    case EFrame::kTags:
      return {ESlot::kTag};
    case EFrame::kTag:
      switch (f.keyId) {
        case kTypeKey:
          return {ESlot::kTagType};
        case kMeshKey:
          return {ESlot::kU32};
        case kTextKey:
          return {ESlot::kText};
        case kCopiesKey:
          return {ESlot::kCopyType};
        case kNameKey:
          return {ESlot::kStringRef};
        case kNodeKey:
          return {ESlot::kNodeRef};
        case kParamsKey:
          return list(EFrame::kFloats);
        case kExtraParamKey:
          return {ESlot::kF32};
        case kTrailingWordKey:
          return {ESlot::kU32};
        default:
          return list(EFrame::kTags);
      }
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
    const auto found = stringIndex_.find(text);
    if (found != stringIndex_.end()) {
      return found->second;
    }
    // A name the table lacks is added to its end.
    const auto added = static_cast<std::int32_t>(strings_.size());
    strings_.push_back(text);
    stringIndex_.emplace(std::move(text), added);
    return added;
  }
  const std::int64_t index = Signed(v, ESlot::kStringRef, 0, INT32_MAX);
  if (static_cast<std::uint64_t>(index) >= strings_.size()) {
    Fail("position " + std::to_string(index) + " lies outside the string table of " +
         std::to_string(strings_.size()) + " entries");
  }
  return static_cast<std::int32_t>(index);
}

std::int32_t CBuilder::NodeRef(const StValue& v) const {
  if (v.kind == StValue::Kind::kNull) {
    return -1;
  }
  if (v.kind == StValue::Kind::kString) {
    const auto found = nodeIndex_.find(v.text);
    if (found == nodeIndex_.end()) {
      Fail(Found(v) + " is not a node of the node table");
    }
    return found->second;
  }
  const std::int64_t index = Signed(v, ESlot::kNodeRef, 0, INT32_MAX);
  if (static_cast<std::uint64_t>(index) >= nodes_.size()) {
    Fail("position " + std::to_string(index) + " lies outside the node table of " +
         std::to_string(nodes_.size()) + " entries");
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
    case EFrame::kDocument:
      if (v.kind != StValue::Kind::kString || v.text != kFormatName) {
        Expected(ESlot::kFormat, Found(v));
      }
      break;
    case EFrame::kStrings: {
      std::string text = TextOf(v, ESlot::kText);
      stringIndex_.try_emplace(text, static_cast<std::int32_t>(strings_.size()));
      strings_.push_back(std::move(text));
      break;
    }
    case EFrame::kNodes:
      nodes_.push_back(TextOf(v, ESlot::kText));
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
    case EFrame::kMesh: {
      StSimMesh& mesh = *f.mesh;
      switch (static_cast<EMeshKey>(f.keyId)) {
        case EMeshKey::kMeshName:
          mesh.meshNameIndex = StringRef(v);
          break;
        case EMeshKey::kObjectName:
          mesh.objectNameIndex = StringRef(v);
          break;
        case EMeshKey::kVertexCount:
          mesh.vertexCount = static_cast<std::uint32_t>(Unsigned(v, slot.kind, UINT32_MAX));
          break;
        case EMeshKey::kAuxValue:
          mesh.auxValue = static_cast<std::uint32_t>(Unsigned(v, slot.kind, UINT32_MAX));
          break;
        case EMeshKey::kSkinVectorCount:
          mesh.skinVectorCount = static_cast<std::uint32_t>(Unsigned(v, slot.kind, UINT32_MAX));
          break;
        case EMeshKey::kFlagAt28:
        case EMeshKey::kFlagAt32:
          if (v.kind != StValue::Kind::kBool) {
            Expected(ESlot::kBool, Found(v));
          }
          (static_cast<EMeshKey>(f.keyId) == EMeshKey::kFlagAt28 ? mesh.flagAt28 : mesh.flagAt32) =
              v.boolean;
          break;
        default:
          break;
      }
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
    case EFrame::kConstraint:
      f.mesh->constraints[f.mesh->constraints.size() - 1].headerParam =
          static_cast<std::int32_t>(Signed(v, ESlot::kI32, INT32_MIN, INT32_MAX));
      break;
    case EFrame::kSkin:
      f.skin->slotsPerVertex = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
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
    case EFrame::kLinkTarget: {
      StSimLinkTarget& target = f.mesh->LinkTarget();
      if (f.keyId == 0) {
        target.sourceNameIndex = StringRef(v);
      } else {
        target.weightsPerVertex = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
      }
      break;
    }
    case EFrame::kCollisionGroup: {
      StColVtxGroup& group = f.mesh->ColVtxGroups()[f.item];
      const auto word = static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
      switch (f.keyId) {
        case 0:
          if (word != kShortFixedPart && word != kLongFixedPart) {
            Fail("expected " + std::to_string(kShortFixedPart) + " or " +
                 std::to_string(kLongFixedPart) + ", the only fixed parts version 2 writes, not " +
                 Found(v));
          }
          group.headerSize = word;
          break;
        case 1:
          group.wordAt12 = word;
          break;
        case 2:
          group.wordAt48 = word;
          break;
        default:
          group.wordAt60 = word;
          break;
      }
      break;
    }
    case EFrame::kTags: {
      const std::optional<StIntegral> number = IntegralOf(v);
      if (v.kind == StValue::Kind::kString || v.kind == StValue::Kind::kUnsigned ||
          (number.has_value() && (!number->negative || number->magnitude == 0))) {
        const std::uint32_t eType = TagType(v);
        if (eType == kTagSimMesh || eType == kTagSimLine || eType == kTagString ||
            eType == kTagCopyNode || IsCapsuleType(eType)) {
          Fail("a " + std::string(TagName(eType)) +
               " tag has values of its own: write it as an object");
        }
        NewTag(*f.tag, eType, f.depth);
      } else {
        Expected(ESlot::kTag, Found(v));
      }
      break;
    }
    case EFrame::kTag: {
      StTag& tag = *f.tag;
      switch (f.keyId) {
        case kTypeKey:
          f.tagType = TagType(v);
          break;
        case kMeshKey:
          f.number = static_cast<std::int64_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
          break;
        case kTextKey:
          f.tagText = document_->arena.KeepText(TextOf(v, ESlot::kText));
          break;
        case kCopiesKey:
          if (v.kind == StValue::Kind::kString) {
            const std::uint32_t eType = TagType(v);
            tag.SetCopyIndex(static_cast<std::int16_t>(eType));
          } else {
            tag.SetCopyIndex(
                static_cast<std::int16_t>(Signed(v, ESlot::kCopyType, INT16_MIN, INT16_MAX)));
          }
          break;
        case kNameKey:
          f.capsule->nameIndex = StringRef(v);
          break;
        case kNodeKey:
          f.capsule->nodeIndex = NodeRef(v);
          break;
        case kExtraParamKey:
          f.capsule->extraParam = Float(v);
          break;
        default:
          f.capsule->trailingWord =
              static_cast<std::uint32_t>(Unsigned(v, ESlot::kU32, UINT32_MAX));
          break;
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

void CBuilder::Key(const std::string& name) {
  StFrame& f = Top();
  f.key = name;
  const std::span<const std::string_view> keys = KeysOf(f.kind);
  const auto found = std::find(keys.begin(), keys.end(), name);
  if (found == keys.end()) {
    if (f.kind == EFrame::kMesh) {
      Fail("not a section of a mesh (see docs/json-format.md for them)");
    }
    Fail("not a member here; expected one of " + KeyList(keys));
  }
  f.keyId = static_cast<std::uint32_t>(found - keys.begin());
  if ((f.seen & Bit(f.keyId)) != 0) {
    Fail("given twice");
  }
  f.seen |= Bit(f.keyId);
  if (f.kind == EFrame::kDocument && (f.keyId == kMeshesKey || f.keyId == kTreeKey) &&
      (documentSeen_ & (Bit(kStringsKey) | Bit(kNodesKey))) !=
          (Bit(kStringsKey) | Bit(kNodesKey))) {
    const bool strings = (documentSeen_ & Bit(kStringsKey)) != 0;
    const bool nodes = (documentSeen_ & Bit(kNodesKey)) != 0;
    Fail(std::string(!strings && !nodes ? "\"strings\" and \"nodes\" must come"
                     : !strings         ? "\"strings\" must come"
                                        : "\"nodes\" must come") +
         " before it, and the document has not given " + (!strings && !nodes ? "them" : "it") +
         " yet: names in it are looked up in the string and node tables");
  }
  if (f.kind == EFrame::kDocument) {
    documentSeen_ |= Bit(f.keyId);
  }
  if (f.kind == EFrame::kSkin && f.keyId == kInfluencesKey &&
      (f.seen & (Bit(kSkinNodesKey) | Bit(kSlotsKey))) != (Bit(kSkinNodesKey) | Bit(kSlotsKey))) {
    Fail("the skin's \"nodes\" and \"slotsPerVertex\" must come before it");
  }
  if (f.kind == EFrame::kConstraint && f.keyId == 0 && !kConstraintLayouts[f.item].headerParam) {
    Fail("a " + std::string(kConstraintLayouts[f.item].name) +
         " constraint has no header parameter");
  }
  if (f.kind == EFrame::kMesh) {
    meshSections_[f.meshIndex] |= Bit(f.keyId);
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
      child = EFrame::kTag;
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
  f.skinFrame = parent.kind == EFrame::kSkin ? &parent : parent.skinFrame;

  switch (child) {
    case EFrame::kMesh:
      // Every mesh that builds takes more of the text than this (its object with the sections
      // its own tag writes, and that tag): more meshes are not made, whatever they would cost.
      if ((document_->meshRecords.size() + 1) * kLeastTextOfMesh > text_.TotalSize()) {
        FailTop("more meshes than the document can describe");
      }
      f.mesh = &document_->CreateMeshRecord();
      f.meshIndex = document_->meshRecords.size() - 1;
      f.mesh->objectNameIndex = -1;
      f.mesh->meshNameIndex = -1;
      meshSections_.push_back(0);
      meshConstraintKinds_.push_back(0);
      break;
    case EFrame::kEntryList:
      switch (parent.kind) {
        case EFrame::kMesh:
          switch (static_cast<EMeshKey>(parent.keyId)) {
            case EMeshKey::kSubObjVertices:
              f.list = EList::kSubObjVertices;
              f.form = &form::kSigned;
              break;
            case EMeshKey::kSimVertices:
              f.list = EList::kSimVertices;
              f.form = &form::kSimVertex;
              break;
            case EMeshKey::kOldVertices:
              f.list = EList::kOldVertices;
              f.form = &form::kSigned;
              break;
            case EMeshKey::kLinkSources:
              f.list = EList::kLinkSources;
              f.form = &form::kLinkSource;
              break;
            case EMeshKey::kSkinCalc:
              f.list = EList::kSkinCalc;
              f.form = &form::kSigned;
              break;
            case EMeshKey::kSkinPaste:
              f.list = EList::kSkinPaste;
              f.form = &form::kUnsigned;
              break;
            case EMeshKey::kRcnValues:
              f.list = EList::kRcnValues;
              f.form = &form::kSigned;
              break;
            case EMeshKey::kLines:
              f.list = EList::kLines;
              f.form = &form::kLine;
              break;
            default:
              f.list = EList::kLineNodes;
              f.form = &form::kLineNode;
              break;
          }
          break;
        case EFrame::kForce:
          f.list = EList::kForceEntries;
          f.form = &form::kForceEntry;
          break;
        case EFrame::kConstraint:
          f.list = EList::kConstraintEntries;
          f.form = &ConstraintEntryForm(static_cast<ConstraintKind>(parent.item));
          f.item = parent.item;
          break;
        case EFrame::kSkin:
          f.list = parent.keyId == kSkinNodesKey
                       ? EList::kSkinNodes
                       : (parent.keyId == kVectorsAKey ? EList::kVectorsA : EList::kVectorsB);
          f.form = parent.keyId == kSkinNodesKey ? &form::kSkinNode : &form::kVector;
          break;
        case EFrame::kLinkTarget:
          f.list = parent.keyId == 2
                       ? EList::kSourceIndices
                       : (parent.keyId == 3 ? EList::kTargetIndices : EList::kLinkWeights);
          f.form = parent.keyId == 4 ? &form::kLinkWeight : &form::kUnsigned;
          break;
        default:  // kCollisionGroup
          f.list = parent.keyId == 4 ? EList::kCollisionEntries : EList::kCollisionIndices;
          f.form = parent.keyId == 4 ? &form::kCollisionEntry : &form::kSigned;
          f.item = parent.item;
          break;
      }
      break;
    case EFrame::kEntry:
      if (parent.kind == EFrame::kEntryList) {
        f.form = parent.form;
        f.bytes = &parent.owned;
      } else if (parent.kind == EFrame::kRawSlots) {
        // Into the vertex's slots, which its frame has made room for.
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
    case EFrame::kFloats:
      if (parent.kind == EFrame::kForce) {
        f.floats = f.mesh->forceValues.data();
        f.floatCount = kForceValueCount;
      } else {  // a capsule's parameters
        f.floats = parent.capsule->params.data();
        f.floatCount = kCapsuleParamCount;
      }
      break;
    case EFrame::kConstraint: {
      const auto kind = static_cast<ConstraintKind>(parent.keyId);
      f.item = parent.keyId;
      StConstraint record;
      record.kind = kind;
      record.entries = CFileEntries(ConstraintLayoutOf(kind).entrySize);
      f.mesh->constraints.push_back(std::move(record));
      meshConstraintKinds_[f.meshIndex] |= Bit(parent.keyId);
      break;
    }
    case EFrame::kSkin:
      f.skin = std::make_unique<StSkinState>();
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
      break;
    case EFrame::kPair:
      if (parent.index >= parent.skinFrame->skin->slotsPerVertex) {
        FailTop("a vertex holds at most " + std::to_string(parent.skinFrame->skin->slotsPerVertex) +
                " influences: the skin's slots per vertex");
      }
      // The slot, zero until the pair fills it.
      parent.bytes->resize(parent.bytes->size() + layout::skin::kSlots.entrySize);
      break;
    case EFrame::kCollisionGroup:
      f.item = f.mesh->ColVtxGroups().size();
      f.mesh->ColVtxGroups().emplace_back();
      break;
    case EFrame::kTags:
      if (parent.kind == EFrame::kDocument) {
        f.tag = document_->rootTag.get();
        f.depth = 1;
      } else {
        f.tag = parent.tag;
        f.depth = parent.depth + 1;
      }
      break;
    case EFrame::kTag:
      f.tag = &NewTag(*parent.tag, kTagRoot, parent.depth, true);
      f.tagNumber = tagsMade_;
      f.depth = parent.depth;
      f.capsule = std::make_unique<StCapsule>();
      break;
    default:
      break;
  }
  // A frame that holds its place in the parent by position: the parent's index counts it
  // once it closes.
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
  return document_->tags.AddChild(parent, eType);
}

// Moves a list's entries where they belong, checking what only the whole list shows.
void CBuilder::TakeEntries(StFrame& parent, EList list, const StEntryForm& form,
                           std::vector<std::uint8_t> bytes) {
  StSimMesh& mesh = *parent.mesh;
  const std::uint64_t count = bytes.size() / form.entrySize;
  auto adopt = [&](CFileEntries& entries) {
    entries.Assign(document_->arena.Adopt(std::move(bytes)));
  };
  switch (list) {
    case EList::kSubObjVertices:
      adopt(mesh.subObjVertices);
      break;
    case EList::kSimVertices:
      adopt(mesh.simVertices);
      break;
    case EList::kOldVertices:
      adopt(mesh.oldVertices);
      break;
    case EList::kLinkSources:
      adopt(mesh.linkSources);
      break;
    case EList::kSkinCalc:
      adopt(mesh.skinCalcIndices);
      break;
    case EList::kSkinPaste:
      adopt(mesh.skinPasteIndices);
      break;
    case EList::kRcnValues: {
      if (count % kRcnValuesPerTag != 0) {
        FailTop("expected RCN values in fours, not " + std::to_string(count) +
                ": a SimMesh_RCN tag's size gives their number back only in fours");
      }
      std::vector<std::int32_t>& values = mesh.Rcn().rcnValues;
      values.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        values[i] = static_cast<std::int32_t>(EntryU32(bytes.data() + 4 * i, 0));
      }
      break;
    }
    case EList::kLines:
      mesh.Lines().lineCount = static_cast<std::uint32_t>(count);
      mesh.Lines().lines.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + form.entrySize * i;
        mesh.Lines().lines[i].firstNode =
            static_cast<std::int32_t>(EntryU32(entry, layout::line_def::kFirstNode.offset));
        mesh.Lines().lines[i].lastNode =
            static_cast<std::int32_t>(EntryU32(entry, layout::line_def::kLastNode.offset));
      }
      break;
    case EList::kLineNodes: {
      namespace an = layout::assign_node;
      mesh.Lines().lineNodes.resize(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + form.entrySize * i;
        StLineNode& node = mesh.Lines().lineNodes[i];
        node.index = static_cast<std::int32_t>(EntryU32(entry, an::kNode.offset));
        node.coords = StVec4{EntryU32(entry, an::kCoords), EntryU32(entry, an::kCoords + 4),
                             EntryU32(entry, an::kCoords + 8), 0};
      }
      break;
    }
    case EList::kForceEntries:
      adopt(mesh.forceEntries);
      break;
    case EList::kConstraintEntries:
      adopt(mesh.constraints[mesh.constraints.size() - 1].entries);
      break;
    case EList::kSkinNodes: {
      StSkinState& skin = *parent.skin;
      skin.nodes = std::move(bytes);
      // Each name stands for the first place that holds it.
      for (std::uint64_t q = 0; q < count && q <= UINT16_MAX; ++q) {
        const auto position = static_cast<std::int32_t>(EntryU32(skin.nodes.data() + 4 * q, 0));
        if (position >= 0) {
          skin.placeOfName.try_emplace(nodes_[static_cast<std::size_t>(position)],
                                       static_cast<std::uint16_t>(q));
        }
      }
      break;
    }
    case EList::kVectorsA:
      parent.skin->vectorsA = count;
      adopt(mesh.skinVectorsA);
      break;
    case EList::kVectorsB:
      parent.skin->vectorsB = count;
      adopt(mesh.skinVectorsB);
      break;
    case EList::kSourceIndices:
      adopt(mesh.LinkTarget().sourceIndices);
      break;
    case EList::kTargetIndices:
      adopt(mesh.LinkTarget().targetIndices);
      break;
    case EList::kLinkWeights:
      adopt(mesh.LinkTarget().weights);
      break;
    case EList::kCollisionEntries:
      adopt(mesh.ColVtxGroups()[parent.item].entries);
      break;
    case EList::kCollisionIndices:
      adopt(mesh.ColVtxGroups()[parent.item].indices);
      break;
    case EList::kNone:
      break;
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
  if (skin.vectorsA != skin.vertices || skin.vectorsB != skin.vertices) {
    FailTop("the skin has " + std::to_string(skin.vertices) + " vertices of influences, " +
            std::to_string(skin.vectorsA) + " vectorsA and " + std::to_string(skin.vectorsB) +
            " vectorsB: each vertex has one of each");
  }
  StSkinBlock block;
  block.referenceCount = static_cast<std::uint32_t>(skin.nodes.size() / 4);
  block.references = document_->arena.Adopt(std::move(skin.nodes)).data();
  block.slotsPerVertex = skin.slotsPerVertex;
  block.vertexCount = static_cast<std::uint32_t>(skin.vertices);
  block.slots = document_->arena.Adopt(std::move(skin.slots)).data();
  block.heldSlots = document_->arena.Adopt(std::move(skin.heldSlots)).data();
  f.mesh->skinBlocks.clear();
  f.mesh->skinBlocks.push_back(block);
}

void CBuilder::CloseTag(StFrame& f) {
  StTag& tag = *f.tag;
  const std::uint64_t seen = f.seen;
  if ((seen & Bit(kTypeKey)) == 0) {
    FailTop("a tag needs its \"type\"");
  }
  const std::uint32_t eType = f.tagType;
  const std::string name = TagTypeText(eType);
  auto require = [&](std::uint32_t member, bool needed) {
    const bool given = (seen & Bit(member)) != 0;
    if (given == needed) {
      return;
    }
    const std::string memberName(kTagKeys[member]);
    FailTop(given ? "a " + name + " tag has no \"" + memberName + "\""
                  : "a " + name + " tag needs its \"" + memberName + "\"");
  };
  const bool mesh = eType == kTagSimMesh || eType == kTagSimLine;
  const bool capsule = IsCapsuleType(eType);
  require(kMeshKey, mesh);
  require(kTextKey, eType == kTagString);
  require(kCopiesKey, eType == kTagCopyNode);
  for (const std::uint32_t member : {kNameKey, kNodeKey, kParamsKey, kTrailingWordKey}) {
    require(member, capsule);
  }
  require(kExtraParamKey, eType == kTagCapsuleTapered);
  const bool holdsChildren = IsContainerType(eType) && eType != kTagStrTbl && eType != kTagNodeTbl;
  if (!holdsChildren && !tag.Children().empty()) {
    FailTop(eType == kTagStrTbl || eType == kTagNodeTbl
                ? "a " + name + " tag's children are its table, written with it"
                : "a " + name + " tag holds no children");
  }
  tag.eType = eType;
  if (eType == kTagString) {
    tag.SetLabel(f.tagText);
  }
  if (mesh) {
    meshTags_.push_back(StMeshTag{f.tagNumber, static_cast<std::uint64_t>(f.number),
                                  TopPointer() + "/" + std::string(key::kMesh)});
  }
  if (capsule) {
    // A file that reads as version 1 holds no capsule without its name or node (see Finish).
    if (f.capsule->nameIndex == -1 || f.capsule->nodeIndex == -1) {
      if (!unnamedCapsule_.has_value()) {
        unnamedCapsule_ = TopPointer() + "/" +
                          std::string(f.capsule->nameIndex == -1 ? key::kName : key::kNode);
      }
    }
    document_->AddCapsule(tag, *f.capsule);
  }
}

void CBuilder::Close() {
  StFrame& f = Top();
  switch (f.kind) {
    case EFrame::kDocument:
      for (const std::uint32_t member :
           {kFormatKey, kStringsKey, kNodesKey, kMeshesKey, kTreeKey}) {
        if ((f.seen & Bit(member)) == 0) {
          FailTop(member == kFormatKey
                      ? "not a document of the JSON form: it has no \"format\""
                      : "the document needs its \"" + std::string(kDocumentKeys[member]) + "\"");
        }
      }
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
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodeIndex_.try_emplace(nodes_[i], static_cast<std::int32_t>(i));
      }
      break;
    case EFrame::kEntryList: {
      StFrame& parent = frames_[frames_.size() - 2];
      TakeEntries(parent, f.list, *f.form, std::move(f.owned));
      break;
    }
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
    case EFrame::kForce:
    case EFrame::kRcnGroups:
    case EFrame::kRawVertex:
    case EFrame::kCollisionGroup:
    case EFrame::kLinkTarget:
    case EFrame::kSkin: {
      const std::span<const std::string_view> keys = KeysOf(f.kind);
      for (std::uint32_t member = 0; member < keys.size(); ++member) {
        if ((f.seen & Bit(member)) == 0) {
          FailTop("needs its \"" + std::string(keys[member]) + "\"");
        }
      }
      if (f.kind == EFrame::kSkin) {
        CloseSkin(f);
      } else if (f.kind == EFrame::kLinkTarget) {
        const StSimLinkTarget& target = f.mesh->LinkTarget();
        const auto perIndex = static_cast<std::int32_t>(target.weightsPerVertex) > 0
                                  ? std::uint64_t{target.weightsPerVertex}
                                  : 0;
        if (target.weights.size() != target.targetIndices.size() * perIndex) {
          FailTop("expected " + std::to_string(target.targetIndices.size() * perIndex) +
                  " weights (weightsPerVertex for each of the target indices), not " +
                  std::to_string(target.weights.size()));
        }
      } else if (f.kind == EFrame::kRcnGroups) {
        const StRcnGroups& rcn = f.mesh->Rcn();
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
      break;
    }
    case EFrame::kConstraint:
      if ((f.seen & Bit(1)) == 0) {
        FailTop("needs its \"entries\"");
      }
      if (kConstraintLayouts[f.item].headerParam && (f.seen & Bit(0)) == 0) {
        FailTop("needs its \"headerParam\"");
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
    case EFrame::kTag:
      CloseTag(f);
      break;
    default:
      break;
  }
  frames_.pop_back();
  StFrame& parent = Top();
  if (!parent.object) {
    ++parent.index;
  }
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
        const auto found = nodeIndex_.find(v.text);
        if (found == nodeIndex_.end()) {
          return false;
        }
        position = found->second;
      } else if (const auto index = TrySigned(v, 0, INT32_MAX);
                 index.has_value() && static_cast<std::uint64_t>(*index) < nodes_.size()) {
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
        stringIndex_.try_emplace(std::string(v.text), static_cast<std::int32_t>(strings_.size()));
        strings_.emplace_back(v.text);
      } else {
        nodes_.emplace_back(v.text);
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
      if (!eType.has_value() || *eType == kTagSimMesh || *eType == kTagSimLine ||
          *eType == kTagString || *eType == kTagCopyNode || IsCapsuleType(*eType) ||
          list.depth > limits_.maxNestingDepth) {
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

// ---- The whole document ------------------------------------------------------------------------

std::shared_ptr<CGameCloth> CBuilder::Finish() {
  CGameCloth& document = *document_;
  const std::size_t meshes = document.meshRecords.size();
  // Each mesh is made by one SimMesh or SimLine tag, which names it.
  std::vector<bool> named(meshes, false);
  for (const StMeshTag& naming : meshTags_) {
    if (naming.mesh >= meshes) {
      throw CJsonError(naming.pointer, "mesh " + std::to_string(naming.mesh) +
                                           " lies outside /meshes, which holds " +
                                           std::to_string(meshes));
    }
    if (named[naming.mesh]) {
      throw CJsonError(naming.pointer,
                       "mesh " + std::to_string(naming.mesh) + " is named by an earlier tag too");
    }
    named[naming.mesh] = true;
  }
  for (std::size_t m = 0; m < meshes; ++m) {
    if (!named[m]) {
      throw CJsonError("/meshes/" + std::to_string(m),
                       "no SimMesh or SimLine tag of /tree names this mesh");
    }
  }
  // The mesh tags closed inner first; the walk below meets them in pre-order.
  std::sort(meshTags_.begin(), meshTags_.end(),
            [](const StMeshTag& a, const StMeshTag& b) { return a.tagNumber < b.tagNumber; });

  // Every tag belongs to the mesh of the nearest SimMesh or SimLine above it, as the reader
  // hands records down.
  std::vector<std::uint64_t> types(meshes, 0);
  std::vector<std::uint64_t> groupsTaken(meshes, 0);
  bool stringTableTag = false;
  bool nodeTableTag = false;
  bool version2Tag = false;
  std::uint64_t tagNumber = 0;
  auto nextMeshTag = meshTags_.begin();
  std::vector<StTag*> pending = {document.rootTag.get()};
  while (!pending.empty()) {
    StTag* tag = pending.back();
    pending.pop_back();
    if (nextMeshTag != meshTags_.end() && nextMeshTag->tagNumber == tagNumber) {
      tag->simMesh = document.meshRecords[nextMeshTag->mesh].get();
      tag->simMesh->isLine = tag->eType == kTagSimLine;
      ++nextMeshTag;
    }
    ++tagNumber;
    stringTableTag = stringTableTag || tag->eType == kTagStrTbl;
    nodeTableTag = nodeTableTag || tag->eType == kTagNodeTbl;
    version2Tag = version2Tag || tag->eType == kTagCopyNode || tag->eType == kTagCollection;
    if (tag->simMesh != nullptr) {
      const std::uint32_t record = tag->simMesh->recordIndex;
      if (tag->eType < 64) {
        types[record] |= TypeBit(tag->eType);
      }
      if (tag->eType == kTagColVtx) {
        // As the reader numbers them: a 16-bit position, which past 32767 finds no group.
        tag->SetColVtxIndex(static_cast<std::int16_t>(groupsTaken[record]++));
      }
    }
    const std::span<StTag> children = tag->Children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (tag->simMesh != nullptr && child->simMesh == nullptr) {
        child->simMesh = tag->simMesh;
      }
      pending.push_back(&*child);
    }
  }

  // The tables are written with their tags, and nowhere else.
  if (!strings_.empty() && !stringTableTag) {
    throw CJsonError("/" + std::string(key::kTree),
                     "the string table's " + std::to_string(strings_.size()) +
                         " entries need a StrTbl tag to be written with");
  }
  if (!nodes_.empty() && !nodeTableTag) {
    throw CJsonError("/" + std::string(key::kTree),
                     "the node table's " + std::to_string(nodes_.size()) +
                         " entries need a NodeTbl tag to be written with");
  }

  // A file whose tree holds neither a Copy_Node nor a SimMesh_Collection tag reads as version 1,
  // where a capsule's name and node are positions that must lie in their tables.
  if (!version2Tag && unnamedCapsule_.has_value()) {
    throw CJsonError(*unnamedCapsule_,
                     "expected a position in its table, not null: a file with no Copy_Node and "
                     "no SimMesh_Collection tag (as one without meshes) reads as version 1, "
                     "where a capsule without a name or node does not read");
  }

  // A mesh holds what its tags write, and nothing else.
  for (std::size_t m = 0; m < meshes; ++m) {
    const std::string at = "/meshes/" + std::to_string(m);
    for (std::size_t k = 0; k < kMeshKeyCount; ++k) {
      const StMeshKey& section = kMeshKeys[k];
      const bool given = (meshSections_[m] & Bit(static_cast<std::uint32_t>(k))) != 0;
      const bool written = (types[m] & section.writers) != 0;
      if (given && !written) {
        throw CJsonError(at + "/" + std::string(section.name),
                         "no tag of this mesh writes it: add the tag to the mesh in /tree, or "
                         "leave it out");
      }
      if (!given && written && !section.optional) {
        throw CJsonError(
            at, "needs its \"" + std::string(section.name) + "\", which a tag of the mesh writes");
      }
    }
    for (const StConstraintLayout& kind : kConstraintLayouts) {
      const auto kindBit = Bit(static_cast<std::uint32_t>(kind.kind));
      if ((meshConstraintKinds_[m] & kindBit) != 0 && (types[m] & TypeBit(kind.eType)) == 0) {
        throw CJsonError(at + "/constraints/" + std::string(kind.name),
                         "no " + std::string(TagName(kind.eType)) + " tag of this mesh writes it");
      }
    }
    const StSimMesh& mesh = *document.meshRecords[m];
    if (groupsTaken[m] != mesh.ColVtxGroups().size()) {
      throw CJsonError(at + "/collisionGroups", "expected one group for each of the mesh's " +
                                                    std::to_string(groupsTaken[m]) +
                                                    " SimMesh_ColVtx tags, not " +
                                                    std::to_string(mesh.ColVtxGroups().size()));
    }
  }

  // The tables are final: the records' names may view them.
  document.SetStringTable(std::move(strings_));
  document.SetNodeTable(nodes_);
  for (const auto& record : document.meshRecords) {
    record->meshName = document.StringAt(record->meshNameIndex);
    record->objectName = document.StringAt(record->objectNameIndex);
    if (record->lineLists != nullptr) {
      for (StLineNode& node : record->lineLists->lineNodes) {
        node.name = document.NodeNameAt(node.index);
      }
    }
    if (record->linkTarget != nullptr) {
      record->linkTarget->sourceMeshName = document.StringAt(record->linkTarget->sourceNameIndex);
    }
  }
  return document_;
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
