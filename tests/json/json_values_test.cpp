// How the JSON form writes floats and texts, and reads them back to the same bits and bytes.

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "json/json_values.h"

namespace qvrjson {
namespace {

std::string Formatted(F32Bits bits) {
  char text[kF32TextRoom];
  return std::string(text, FormatF32(bits, text));
}

F32Bits BitsOf(float value) {
  F32Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What the document holds, read back as the build reads it.
std::optional<F32Bits> ReadBack(const std::string& text) {
  if (text.front() == '"') {
    return F32FromString(text.substr(1, text.size() - 2));
  }
  return F32FromNumberText(text);
}

TEST(JsonValuesTest, FloatsHaveTheirDocumentedFormsAndReadBackToTheirBits) {
  const struct {
    F32Bits bits;
    const char* text;
  } cases[] = {
      {BitsOf(0.1f), "0.1"},
      {BitsOf(1.0f), "1"},
      {BitsOf(-9.8f), "-9.8"},
      {BitsOf(1e30f), "1e+30"},
      {BitsOf(100000.0f), "1e+05"},
      {BitsOf(123456792.0f), "123456792"},  // fixed and as short: the float's own digits
      {BitsOf(123456789.0f), "123456792"},  // the same float
      {BitsOf(1e10f), "1e+10"},             // scientific when shorter
      {BitsOf(16777216.0f), "16777216"},
      {BitsOf(1e-7f), "1e-07"},
      {BitsOf(1.0f / 3.0f), "0.33333334"},
      {0x7F7FFFFF, "3.4028235e+38"},  // the largest float
      {0x00000001, "1e-45"},                // the smallest subnormal
      {0x80000000, "-0.0"},                 // a number that the reader sees as a float
      {0x7F800000, "\"Infinity\""},
      {0xFF800000, "\"-Infinity\""},
      {0x7FC00000, "\"NaN\""},
      {0xFFC00000, "\"NaN:0xFFC00000\""},
      {0x7F800001, "\"NaN:0x7F800001\""},  // a signalling NaN keeps its payload
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Formatted(c.bits), c.text);
    EXPECT_EQ(ReadBack(c.text), c.bits) << c.text;
  }
  // Other spellings of a value read to it; strings that are no float's form do not read.
  EXPECT_EQ(F32FromNumberText("0.10000000149"), BitsOf(0.1f));
  EXPECT_EQ(F32FromInteger(-3), BitsOf(-3.0f));
  EXPECT_EQ(F32FromUnsigned(16777217), BitsOf(16777216.0f));
  EXPECT_FALSE(F32FromNumberText("1e39").has_value());
  for (const char* notAFloat : {"nan", "NaN:0x3F800000", "NaN:0x7FC0000", "Inf", ""}) {
    EXPECT_FALSE(F32FromString(notAFloat).has_value()) << notAFloat;
  }
}

// Every build writes floats from {fmt}'s digits in std::to_chars's layout (the web build has no
// floating std::to_chars): the same text, float for float.
TEST(JsonValuesTest, TheShortestFormIsStdToChars) {
  std::mt19937 random(19);
  auto compare = [](F32Bits bits) {
    if ((bits & 0x7F800000u) == 0x7F800000u || (bits & 0x7FFFFFFFu) == 0) {
      return;  // not numbers, or zero: formed apart
    }
    char expected[32];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    const std::to_chars_result written = std::to_chars(expected, expected + sizeof expected, value);
    ASSERT_EQ(Formatted(bits), std::string(expected, written.ptr)) << std::hex << bits;
  };
  // Every power of two and its neighbours, where the interval of a float is lopsided.
  for (F32Bits exponent = 0; exponent < 255; ++exponent) {
    for (const F32Bits sign : {0u, 0x80000000u}) {
      for (const int step : {-2, -1, 0, 1, 2}) {
        compare(sign | ((exponent << 23) + static_cast<F32Bits>(step)));
      }
    }
  }
  for (int i = 0; i < 200000; ++i) {
    compare(static_cast<F32Bits>(random()));
  }
  for (int i = 1; i < 20000; ++i) {
    compare(BitsOf(static_cast<float>(i) / 1000.0f));
    compare(BitsOf(static_cast<float>(i) * 1000.0f));
  }
}

TEST(JsonValuesTest, TextsThatAreNotUtf8TakeTheBytesFormLosslessly) {
  for (const std::string valid : {"cape", "Ärmel", "ケープ", ""}) {
    EXPECT_TRUE(IsValidUtf8(valid)) << valid;
  }
  // A Latin-1 byte, an overlong form, a surrogate, a sequence cut short, beyond U+10FFFF.
  for (const std::string invalid :
       {"cap\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xE3\x82", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(IsValidUtf8(invalid));
    const std::string characters = BytesAsCharacters(invalid);
    EXPECT_TRUE(IsValidUtf8(characters));
    EXPECT_EQ(CharactersAsBytes(characters), invalid);
  }
  EXPECT_EQ(BytesAsCharacters("cap\xE9"), "capé");
  EXPECT_FALSE(CharactersAsBytes("ケ").has_value());  // above U+00FF
}

TEST(JsonValuesTest, StringsEscapeEveryControlAndNothingElse) {
  std::string json;
  AppendJsonString(json, "a\"b\\c\n\x1b[2J\x7f\xC2\x9b|\xC2\xA0\xE2\x80\xA8");
  EXPECT_EQ(json, "\"a\\\"b\\\\c\\n\\u001b[2J\\u007f\\u009b|\xC2\xA0\xE2\x80\xA8\"");
  EXPECT_EQ(PointerToken("a/b~c"), "a~1b~0c");
}

}  // namespace
}  // namespace qvrjson
