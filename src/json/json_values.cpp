#include "json/json_values.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// ---- The portable shortest form ----------------------------------------------------------
//
// The shortest decimal of a float by the Ryu algorithm (Ulf Adams, 2018): the float's interval
// of decimals that read back to it, scaled by exact multiplications with 64-bit powers of five,
// then the shortest digits within it, the nearest of them.

// A decimal: digits × 10^exponent.
struct StDecimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

constexpr int kMantissaBits = 23;
constexpr int kExponentBias = 127;
constexpr int kPow5InverseBits = 59;
constexpr int kPow5Bits = 61;

__extension__ typedef unsigned __int128 Wide;

// The bit length of 5^e, and floor(log10(2^e)) and floor(log10(5^e)), for the exponents here.
constexpr std::int32_t Pow5Bits(std::int32_t e) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(e) * 1217359u) >> 19) + 1;
}
constexpr std::uint32_t Log10Pow2(std::int32_t e) {
  return (static_cast<std::uint32_t>(e) * 78913u) >> 18;
}
constexpr std::uint32_t Log10Pow5(std::int32_t e) {
  return (static_cast<std::uint32_t>(e) * 732923u) >> 20;
}

constexpr Wide Pow5(int e) {
  Wide value = 1;
  for (int i = 0; i < e; ++i) {
    value *= 5;
  }
  return value;
}

// 5^i as the 61 leading bits of its value, and 2^(bits + 58) / 5^i rounded up, as 64-bit words.
constexpr auto kPow5Split = [] {
  std::array<std::uint64_t, 48> table{};
  for (int i = 0; i < 48; ++i) {
    const int bits = Pow5Bits(i);
    const Wide power = Pow5(i);
    table[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(
        bits >= kPow5Bits ? power >> (bits - kPow5Bits) : power << (kPow5Bits - bits));
  }
  return table;
}();
constexpr auto kPow5InverseSplit = [] {
  std::array<std::uint64_t, 31> table{};
  for (int i = 0; i < 31; ++i) {
    const int shift = Pow5Bits(i) - 1 + kPow5InverseBits;
    // 5^i does not divide 2^128, so the largest value stands for 2^128 itself.
    const Wide numerator = shift == 128 ? ~Wide{0} : Wide{1} << shift;
    table[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(numerator / Pow5(i)) + 1;
  }
  return table;
}();

std::uint32_t Pow5Factor(std::uint32_t value) {
  std::uint32_t count = 0;
  while (value % 5 == 0) {
    value /= 5;
    ++count;
  }
  return count;
}

bool MultipleOfPowerOf5(std::uint32_t value, std::uint32_t power) {
  return Pow5Factor(value) >= power;
}

bool MultipleOfPowerOf2(std::uint32_t value, std::uint32_t power) {
  return (value & ((1u << power) - 1)) == 0;
}

std::uint32_t MulShift(std::uint32_t m, std::uint64_t factor, std::int32_t shift) {
  const std::uint64_t low = static_cast<std::uint64_t>(m) * static_cast<std::uint32_t>(factor);
  const std::uint64_t high = static_cast<std::uint64_t>(m) * (factor >> 32);
  return static_cast<std::uint32_t>(((low >> 32) + high) >> (shift - 32));
}

std::uint32_t MulPow5InverseDivPow2(std::uint32_t m, std::uint32_t q, std::int32_t j) {
  return MulShift(m, kPow5InverseSplit[q], j);
}

std::uint32_t MulPow5DivPow2(std::uint32_t m, std::uint32_t i, std::int32_t j) {
  return MulShift(m, kPow5Split[i], j);
}

// The shortest decimal that reads back as the positive finite float, the nearest one among
// those as short.
StDecimal Shortest(F32Bits bits) {
  const std::uint32_t mantissa = bits & ((1u << kMantissaBits) - 1);
  const std::uint32_t biased = bits >> kMantissaBits;
  // The float is m2 × 2^e2, with two more bits for the interval's ends.
  std::int32_t e2;
  std::uint32_t m2;
  if (biased == 0) {
    e2 = 1 - kExponentBias - kMantissaBits - 2;
    m2 = mantissa;
  } else {
    e2 = static_cast<std::int32_t>(biased) - kExponentBias - kMantissaBits - 2;
    m2 = (1u << kMantissaBits) | mantissa;
  }
  const bool acceptBounds = (m2 & 1) == 0;
  const std::uint32_t mv = 4 * m2;
  const std::uint32_t mp = 4 * m2 + 2;
  const std::uint32_t mmShift = mantissa != 0 || biased <= 1 ? 1 : 0;
  const std::uint32_t mm = 4 * m2 - 1 - mmShift;

  std::uint32_t vr;
  std::uint32_t vp;
  std::uint32_t vm;
  std::int32_t e10;
  bool vmIsTrailingZeros = false;
  bool vrIsTrailingZeros = false;
  std::uint32_t lastRemovedDigit = 0;
  if (e2 >= 0) {
    const std::uint32_t q = Log10Pow2(e2);
    e10 = static_cast<std::int32_t>(q);
    const std::int32_t k = kPow5InverseBits + Pow5Bits(static_cast<std::int32_t>(q)) - 1;
    const std::int32_t i = -e2 + static_cast<std::int32_t>(q) + k;
    vr = MulPow5InverseDivPow2(mv, q, i);
    vp = MulPow5InverseDivPow2(mp, q, i);
    vm = MulPow5InverseDivPow2(mm, q, i);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      const std::int32_t l = kPow5InverseBits + Pow5Bits(static_cast<std::int32_t>(q - 1)) - 1;
      lastRemovedDigit =
          MulPow5InverseDivPow2(mv, q - 1, -e2 + static_cast<std::int32_t>(q) - 1 + l) % 10;
    }
    if (q <= 9) {
      // Only one of mp, mv and mm can be a multiple of 5, if any.
      if (mv % 5 == 0) {
        vrIsTrailingZeros = MultipleOfPowerOf5(mv, q);
      } else if (acceptBounds) {
        vmIsTrailingZeros = MultipleOfPowerOf5(mm, q);
      } else {
        vp -= MultipleOfPowerOf5(mp, q) ? 1 : 0;
      }
    }
  } else {
    const std::uint32_t q = Log10Pow5(-e2);
    e10 = static_cast<std::int32_t>(q) + e2;
    const std::int32_t i = -e2 - static_cast<std::int32_t>(q);
    const std::int32_t k = Pow5Bits(i) - kPow5Bits;
    std::int32_t j = static_cast<std::int32_t>(q) - k;
    vr = MulPow5DivPow2(mv, static_cast<std::uint32_t>(i), j);
    vp = MulPow5DivPow2(mp, static_cast<std::uint32_t>(i), j);
    vm = MulPow5DivPow2(mm, static_cast<std::uint32_t>(i), j);
    if (q != 0 && (vp - 1) / 10 <= vm / 10) {
      j = static_cast<std::int32_t>(q) - 1 - (Pow5Bits(i + 1) - kPow5Bits);
      lastRemovedDigit = MulPow5DivPow2(mv, static_cast<std::uint32_t>(i + 1), j) % 10;
    }
    if (q <= 1) {
      // mv = 4 × m2 has at least two trailing zero bits.
      vrIsTrailingZeros = true;
      if (acceptBounds) {
        vmIsTrailingZeros = mmShift == 1;
      } else {
        --vp;
      }
    } else if (q < 31) {
      vrIsTrailingZeros = MultipleOfPowerOf2(mv, q - 1);
    }
  }

  // The shortest digits in the interval.
  std::int32_t removed = 0;
  std::uint32_t output;
  if (vmIsTrailingZeros || vrIsTrailingZeros) {
    while (vp / 10 > vm / 10) {
      vmIsTrailingZeros &= vm % 10 == 0;
      vrIsTrailingZeros &= lastRemovedDigit == 0;
      lastRemovedDigit = vr % 10;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    if (vmIsTrailingZeros) {
      while (vm % 10 == 0) {
        vrIsTrailingZeros &= lastRemovedDigit == 0;
        lastRemovedDigit = vr % 10;
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
      }
    }
    if (vrIsTrailingZeros && lastRemovedDigit == 5 && vr % 2 == 0) {
      lastRemovedDigit = 4;  // an exact half rounds to even
    }
    output =
        vr +
        (((vr == vm && (!acceptBounds || !vmIsTrailingZeros)) || lastRemovedDigit >= 5) ? 1 : 0);
  } else {
    while (vp / 10 > vm / 10) {
      lastRemovedDigit = vr % 10;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    output = vr + ((vr == vm || lastRemovedDigit >= 5) ? 1 : 0);
  }
  return StDecimal{output, e10 + removed};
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
  char digits[24];
  const int count =
      std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(decimal.digits));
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
      length += static_cast<std::size_t>(
          std::snprintf(out + length, kF32TextRoom, "%llu",
                        static_cast<unsigned long long>(static_cast<double>(FloatOf(magnitude)))));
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
  length += static_cast<std::size_t>(std::snprintf(out + length, 8, "e%c%0*d",
                                                   scientificExponent < 0 ? '-' : '+',
                                                   exponentDigits, std::abs(scientificExponent)));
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

std::size_t FormatF32Portably(F32Bits bits, char* out) {
  if ((bits & ~kSignBit) == 0) {
    return Put(out, (bits & kSignBit) != 0 ? "-0" : "0");
  }
  const F32Bits magnitude = bits & ~kSignBit;
  return WriteDecimal(Shortest(magnitude), magnitude, (bits & kSignBit) != 0, out);
}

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
#if defined(__cpp_lib_to_chars)
  const std::to_chars_result written = std::to_chars(out, out + kF32TextRoom, FloatOf(bits));
  return static_cast<std::size_t>(written.ptr - out);
#else
  return FormatF32Portably(bits, out);
#endif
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
