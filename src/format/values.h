#pragma once

#include <cstdint>
#include <cstring>

// Floats travel through the converter as their 32-bit patterns, so that every value (NaN payloads,
// negative zero) reaches the output exactly as it was read. Arithmetic is never done on them; only
// the few comparisons that the format asks for look at them as floats.
using F32Bits = std::uint32_t;

inline constexpr F32Bits kOneF32 = 0x3F800000;  // 1.0f, for values a version-1 tag does not carry

// The float a bit pattern stands for. A copy rather than std::bit_cast, which the web build's
// standard library lacks; compilers make the same single move of it.
inline float FloatOf(F32Bits bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Float comparison of two bit patterns: NaN never equals anything, 0.0 equals -0.0.
inline bool FloatEqual(F32Bits a, F32Bits b) {
  return FloatOf(a) == FloatOf(b);
}

struct StVec4 {
  F32Bits x = 0;
  F32Bits y = 0;
  F32Bits z = 0;
  F32Bits w = 0;
};

inline bool IsNaN(F32Bits bits) {
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// -0.0 and 0.0 are equal as floats; every other pair of non-NaN patterns is equal only when
// the patterns are.
inline F32Bits ZeroOneWay(F32Bits bits) {
  return bits == 0x80000000u ? 0 : bits;
}

inline bool Vec4FloatEqual(const StVec4& a, const StVec4& b) {
  return FloatEqual(a.x, b.x) && FloatEqual(a.y, b.y) && FloatEqual(a.z, b.z) &&
         FloatEqual(a.w, b.w);
}
