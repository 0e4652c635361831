/*
 * Words a value for messages, and turns a number's text into an exact sign and 64-bit magnitude.
 * The second never goes through floating point, so no digit is rounded. It joins the digits, folds
 * fraction and exponent into one power of ten, and accepts only a whole number that fits.
 */
#include "json/json_text.h"

namespace qvrjson {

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
    case StValue::Kind::kBits: {
      char text[kF32TextRoom];
      return std::string(text, FormatF32(value.bits, text));
    }
    case StValue::Kind::kString:
      break;
  }
  std::string shown;
  // The cut counts bytes and may split a character; the piece is then not valid UTF-8, which
  // AppendJsonString would not notice, so an ellipsis replaces it.
  const std::string_view text = value.text.substr(0, 40);
  AppendJsonString(shown, IsValidUtf8(text) ? text : std::string_view("…"));
  return value.text.size() > text.size() ? shown + "…" : shown;
}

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
      // The cap keeps a long run of exponent digits from overflowing.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 100000);
    }
    exponent = negativeExponent ? -exponent : exponent;
  }
  if (at != text.size() || whole.empty()) {
    return std::nullopt;
  }
  std::string digits = std::string(whole) + std::string(fraction);
  // "12.50e1" gives digits 1250 and exponent 1 - 2 = -1; dropping the trailing zero below makes
  // that 125 and 0.
  exponent -= static_cast<std::int64_t>(fraction.size());
  // All zeros must leave here: the loop that strips trailing zeros needs another digit to stop at.
  const std::size_t leading = digits.find_first_not_of('0');
  if (leading == std::string::npos) {
    return integral;  // zero, of either sign
  }
  digits.erase(0, leading);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // With trailing zeros gone, a negative exponent means a real fraction. UINT64_MAX has 20 digits,
  // so the limit also bounds the zeros appended next.
  if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 20) {
    return std::nullopt;
  }
  digits.append(static_cast<std::size_t>(exponent), '0');
  for (const char digit : digits) {
    const auto d = static_cast<std::uint64_t>(digit - '0');
    // Tested before multiplying, since 20 digits can still exceed 64 bits and would wrap.
    if (integral.magnitude > (UINT64_MAX - d) / 10) {
      return std::nullopt;
    }
    integral.magnitude = integral.magnitude * 10 + d;
  }
  return integral;
}

}  // namespace qvrjson
