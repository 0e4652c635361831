#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/values.h"

// How the JSON form writes the values of a file, and reads them back to the same bits.
//
// Floats: a finite float is the shortest decimal that reads back to its bits, laid out as
// std::to_chars lays it out (the digits from {fmt}, the same text on every build),
// negative zero is -0.0 (a number the JSON reader sees as a float, so that its sign stays),
// and the rest are strings: "Infinity", "-Infinity", "NaN" for the pattern 0x7FC00000 and
// "NaN:0xHHHHHHHH" (the whole 32-bit pattern in hexadecimal) for every other NaN.
//
// Texts: a text whose bytes are valid UTF-8 is a JSON string; any other is the object
// {"bytes": S}, where each character of S, U+0000 to U+00FF, stands for the byte of its number.

namespace qvrjson {

// Room for the longest form FormatF32 writes.
inline constexpr std::size_t kF32TextRoom = 24;

// Writes the JSON form of the float's bits at `out` (a number, or a string with its quotes)
// and returns its length.
std::size_t FormatF32(F32Bits bits, char* out);

// The bits of a JSON number's text (the shortest form or any other decimal), rounded to the
// nearest float: a magnitude below the smallest subnormal reads as a zero of its sign. None when
// the text is not a number or its magnitude lies beyond the largest float.
std::optional<F32Bits> F32FromNumberText(std::string_view text);
// The bits of an integer, rounded to the nearest float as a decimal of it would be.
F32Bits F32FromInteger(std::int64_t value);
F32Bits F32FromUnsigned(std::uint64_t value);
// The bits of one of the strings above; none for another string.
std::optional<F32Bits> F32FromString(std::string_view text);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The UTF-8 of a string whose characters are the bytes' numbers (the {"bytes": S} form).
std::string BytesAsCharacters(std::string_view bytes);
// The bytes such a string stands for; none when a character lies above U+00FF.
std::optional<std::string> CharactersAsBytes(std::string_view utf8);

// Appends the JSON string of valid UTF-8 text, quotes included: the quote, the backslash and
// the controls (C0, DEL and C1) escaped, so that a terminal showing it runs no control.
void AppendJsonString(std::string& out, std::string_view utf8);

// A JSON Pointer's token for a key (RFC 6901: "~" as "~0", "/" as "~1").
std::string PointerToken(std::string_view key);

}  // namespace qvrjson
