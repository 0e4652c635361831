#include "json/json_values.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace qvrjson {

namespace {

constexpr F32Bits kSignBit = 0x80000000u;
constexpr F32Bits kExponentBits = 0x7F800000u;
constexpr F32Bits kDefaultNaN = 0x7FC00000u;
constexpr F32Bits kNegativeZero = 0x80000000u;

constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";
constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kNaNPrefix = "NaN:0x";

F32Bits BitsOf(float value) {
  F32Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::size_t Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

std::size_t PutQuoted(char* out, std::string_view text) {
  out[0] = '"';
  std::memcpy(out + 1, text.data(), text.size());
  out[text.size() + 1] = '"';
  return text.size() + 2;
}

// ---- The shortest form ----------------------------------------------------------------------
//
// The shortest decimal that reads back to a float, the nearest one among those as short, comes
// from {fmt}'s Dragonbox; the layout is the dump's own, std::to_chars's (which {fmt}'s "{}"
// does not follow: 1e10f is 1e+10 here, 123456789.f is 123456792), so that the text is the same
// on every build, the web page's too, whose standard library has no floating std::to_chars.

// A decimal: digits × 10^exponent.
struct StDecimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

StDecimal Shortest(F32Bits bits) {
  const fmt::detail::dragonbox::decimal_fp<float> decimal =
      fmt::detail::dragonbox::to_decimal(FloatOf(bits));
  return StDecimal{decimal.significand, decimal.exponent};
}

// Writes the shortest decimal of the positive float `magnitude` as std::to_chars does: fixed or
// scientific, whichever is shorter (fixed when they are as long). Of the forms that short, the
// nearest is taken: where fixed needs zeros after the digits, the float is a whole number, and
// its own digits are as many.
std::size_t WriteDecimal(StDecimal decimal, F32Bits magnitude, bool negative, char* out) {
  while (decimal.digits % 10 == 0 && decimal.digits != 0) {
    decimal.digits /= 10;
    ++decimal.exponent;
  }
  // {fmt}'s integer writer: the C library's printf costs the web build as much as the rest.
  const fmt::format_int digitsText(decimal.digits);
  const char* digits = digitsText.data();
  const auto count = static_cast<int>(digitsText.size());
  const int exponent = decimal.exponent;

  // Scientific: d[.ddd]e±XX, the exponent of at least two digits.
  const int scientificExponent = exponent + count - 1;
  const int exponentDigits = std::abs(scientificExponent) >= 100 ? 3 : 2;
  const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
  // Fixed: the digits with zeros after them, or with a point among or before them.
  int fixedLength = 0;
  if (exponent >= 0) {
    fixedLength = count + exponent;
  } else if (count + exponent > 0) {
    fixedLength = count + 1;
  } else {
    fixedLength = 2 + -(count + exponent) + count;
  }

  std::size_t length = 0;
  if (negative) {
    out[length++] = '-';
  }
  if (fixedLength <= scientificLength) {
    if (exponent >= 0) {
      const fmt::format_int whole(
          static_cast<unsigned long long>(static_cast<double>(FloatOf(magnitude))));
      length += Put(out + length, std::string_view(whole.data(), whole.size()));
    } else if (count + exponent > 0) {
      const auto whole = static_cast<std::size_t>(count + exponent);
      length += Put(out + length, std::string_view(digits, whole));
      out[length++] = '.';
      length += Put(out + length,
                    std::string_view(digits + whole, static_cast<std::size_t>(count) - whole));
    } else {
      out[length++] = '0';
      out[length++] = '.';
      for (int i = 0; i < -(count + exponent); ++i) {
        out[length++] = '0';
      }
      length += Put(out + length, std::string_view(digits, static_cast<std::size_t>(count)));
    }
    return length;
  }
  out[length++] = digits[0];
  if (count > 1) {
    out[length++] = '.';
    length += Put(out + length, std::string_view(digits + 1, static_cast<std::size_t>(count - 1)));
  }
  // The exponent by hand too: printf costs more than all the rest.
  out[length++] = 'e';
  out[length++] = scientificExponent < 0 ? '-' : '+';
  int power = std::abs(scientificExponent);
  if (exponentDigits == 3) {
    out[length++] = static_cast<char>('0' + power / 100);
    power %= 100;
  }
  out[length++] = static_cast<char>('0' + power / 10);
  out[length++] = static_cast<char>('0' + power % 10);
  return length;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::size_t FormatF32(F32Bits bits, char* out) {
  const F32Bits magnitude = bits & ~kSignBit;
  if (magnitude > kExponentBits) {
    if (bits == kDefaultNaN) {
      return PutQuoted(out, kNaN);
    }
    return static_cast<std::size_t>(
        std::snprintf(out, kF32TextRoom, "\"NaN:0x%08X\"", static_cast<unsigned>(bits)));
  }
  if (magnitude == kExponentBits) {
    return PutQuoted(out, (bits & kSignBit) != 0 ? kMinusInfinity : kInfinity);
  }
  if (bits == kNegativeZero) {
    return Put(out, "-0.0");  // "-0" would read as the integer 0
  }
  if (magnitude == 0) {
    return Put(out, "0");
  }
  return WriteDecimal(Shortest(magnitude), magnitude, (bits & kSignBit) != 0, out);
}

std::optional<F32Bits> F32FromNumberText(std::string_view text) {
#if defined(__cpp_lib_to_chars)
  float value = 0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec == std::errc::result_out_of_range && read.ptr == text.data() + text.size()) {
    // Too small for a float's smallest subnormal: the nearest float, a zero of its sign. Too
    // large: none.
    const std::string terminated(text);
    const float nearest = std::strtof(terminated.c_str(), nullptr);
    return std::isinf(nearest) ? std::nullopt : std::optional<F32Bits>(BitsOf(nearest));
  }
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return BitsOf(value);
#else
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(terminated.c_str(), &end);
  if (end != terminated.c_str() + terminated.size() || (errno == ERANGE && std::isinf(value))) {
    return std::nullopt;
  }
  return BitsOf(value);
#endif
}

F32Bits F32FromInteger(std::int64_t value) {
  return BitsOf(static_cast<float>(value));
}

F32Bits F32FromUnsigned(std::uint64_t value) {
  return BitsOf(static_cast<float>(value));
}

std::optional<F32Bits> F32FromString(std::string_view text) {
  if (text == kInfinity) {
    return kExponentBits;
  }
  if (text == kMinusInfinity) {
    return kSignBit | kExponentBits;
  }
  if (text == kNaN) {
    return kDefaultNaN;
  }
  if (text.size() != kNaNPrefix.size() + 8 || text.substr(0, kNaNPrefix.size()) != kNaNPrefix) {
    return std::nullopt;
  }
  F32Bits bits = 0;
  for (const char c : text.substr(kNaNPrefix.size())) {
    const int digit = HexDigit(c);
    if (digit < 0) {
      return std::nullopt;
    }
    bits = bits << 4 | static_cast<F32Bits>(digit);
  }
  if (!IsNaN(bits)) {
    return std::nullopt;  // a pattern that is not a NaN has its own form
  }
  return bits;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  while (at < end) {
    const unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    int length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (end - at < length) {
      return false;
    }
    for (int i = 1; i < length; ++i) {
      if ((at[i] & 0xC0u) != 0x80u) {
        return false;
      }
      code = code << 6 | (at[i] & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string BytesAsCharacters(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | byte >> 6));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

std::optional<std::string> CharactersAsBytes(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      bytes.push_back(
          static_cast<char>((lead & 0x03) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

namespace {

// The bytes that may need an escape: the C0 controls, the quote, the backslash, DEL, and the
// lead byte of the C1 controls' UTF-8 (U+0080 to U+009F are C2 80 to C2 9F).
constexpr auto kMayEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) {
    table[static_cast<std::size_t>(c)] = true;
  }
  table['"'] = table['\\'] = table[0x7F] = table[0xC2] = true;
  return table;
}();

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // the start of the bytes not yet appended
  auto escape = [&](std::size_t at, std::size_t length, std::string_view replacement) {
    out.append(utf8.data() + run, at - run);
    out.append(replacement);
    run = at + length;
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (!kMayEscape[c]) {
      continue;
    }
    if (c == '"') {
      escape(i, 1, "\\\"");
    } else if (c == '\\') {
      escape(i, 1, "\\\\");
    } else if (c == '\n') {
      escape(i, 1, "\\n");
    } else if (c == '\t') {
      escape(i, 1, "\\t");
    } else if (c == '\r') {
      escape(i, 1, "\\r");
    } else if (c < 0x20 || c == 0x7F) {
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0};
      escape(i, 1, code);
    } else if (i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // A C1 control, U+0080 to U+009F.
      const auto low = static_cast<unsigned char>(utf8[i + 1]);
      const char code[] = {'\\', 'u', '0', '0', kHex[low >> 4], kHex[low & 0xF], 0};
      escape(i, 2, code);
      ++i;
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
  out.push_back('"');
}

std::string PointerToken(std::string_view key) {
  std::string token;
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token.push_back(c);
    }
  }
  return token;
}

}  // namespace qvrjson
