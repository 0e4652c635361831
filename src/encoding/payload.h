#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "format/values.h"

// Version-2 payloads are plain byte vectors; values are appended little-endian, back to back.
using Payload = std::vector<std::uint8_t>;

inline void AppendU8(Payload& payload, std::uint8_t value) {
  payload.push_back(value);
}

inline void AppendU16(Payload& payload, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8)};
  payload.insert(payload.end(), bytes, bytes + 2);
}

inline void AppendU32(Payload& payload, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  payload.insert(payload.end(), bytes, bytes + 4);
}

inline void AppendI32(Payload& payload, std::int32_t value) {
  AppendU32(payload, static_cast<std::uint32_t>(value));
}

inline void AppendF32Bits(Payload& payload, F32Bits value) {
  AppendU32(payload, value);
}

inline void AppendVec4(Payload& payload, const StVec4& vector) {
  AppendU32(payload, vector.x);
  AppendU32(payload, vector.y);
  AppendU32(payload, vector.z);
  AppendU32(payload, vector.w);
}

inline void AppendZeros(Payload& payload, std::size_t count) {
  payload.resize(payload.size() + count);
}

inline void AppendBytes(Payload& payload, std::string_view bytes) {
  payload.insert(payload.end(), bytes.begin(), bytes.end());
}
