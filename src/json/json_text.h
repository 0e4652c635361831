#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_build.h"
#include "json/json_values.h"

// The build's reading of JSON text (json_build.cpp's): the values a reader hands over, their
// conversions, the window of the text in memory, and the plain JSON that the builder reads
// straight from it.

namespace qvrjson {

// ---- What the reader hands over ----------------------------------------------------------------

struct StValue {
  // kBits: a float given by its bits where the form has a float (CJsonEventBuilder::Float).
  enum class Kind : std::uint8_t { kNull, kBool, kSigned, kUnsigned, kFloat, kString, kBits };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t signedValue = 0;
  std::uint64_t unsignedValue = 0;
  std::string_view text;  // a float's own text, or the string's bytes
  F32Bits bits = 0;       // kBits
};

// ---- Conversions that say whether they could ---------------------------------------------------

// An integer as its sign and magnitude.
struct StIntegral {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// The integer a number's text stands for exactly ("4.0", "0.4e1", "-0.0", "1e3"); none when it
// has a fraction or lies beyond 64 bits. Other languages' writers give integral values so, and
// JSON Schema counts them as integers.
std::optional<StIntegral> IntegralOfText(std::string_view text);

// Any JSON number of an integral value: an integer (-0 among them), or a number written with a
// fraction or an exponent that is integral all the same.
inline std::optional<StIntegral> IntegralOf(const StValue& v) {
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

inline std::optional<std::uint64_t> TryUnsigned(const StValue& v, std::uint64_t most) {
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

inline std::optional<std::int64_t> TrySigned(const StValue& v, std::int64_t least,
                                              std::int64_t most) {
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

inline std::optional<F32Bits> TryFloat(const StValue& v) {
  switch (v.kind) {
    case StValue::Kind::kSigned:
      return F32FromInteger(v.signedValue);
    case StValue::Kind::kUnsigned:
      return F32FromUnsigned(v.unsignedValue);
    case StValue::Kind::kFloat:
      return F32FromNumberText(v.text);
    case StValue::Kind::kString:
      return F32FromString(v.text);
    case StValue::Kind::kBits:
      return v.bits;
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
  // No text: the document comes as events from another producer, whose size is not known.
  static CTextWindow ForEvents() {
    CTextWindow none{std::span<const std::uint8_t>()};
    none.total_ = UINT64_MAX / 2;
    return none;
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
inline bool BeginsValue(char c) {
  return c == '[' || c == '{' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
         c == 'f' || c == 'n';
}


// What was found instead of what was expected, for a message.
std::string Found(const StValue& value);

}  // namespace qvrjson
