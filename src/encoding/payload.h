#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "document/file_entries.h"
#include "encoding/output_stream.h"
#include "format/values.h"

// Version-2 payloads: values appended little-endian, back to back. A tag's own payload goes
// straight into the output stream behind the tag's header (CPayload); scratch bytes assembled
// before they are written are plain byte vectors (Payload). The helpers below serve both.
using Payload = std::vector<std::uint8_t>;

// The payload of the tag being written: every byte appended to the stream since its header.
class CPayload {
 public:
  explicit CPayload(COutputStream& stream) : stream_(&stream), start_(stream.Position()) {}

  std::uint64_t size() const { return stream_->Position() - start_; }
  void Append(const void* bytes, std::size_t count) { stream_->Append(bytes, count); }
  void AppendU32(std::uint32_t value) { stream_->AppendU32(value); }
  void AppendZeros(std::size_t count) { stream_->AppendZeros(count); }

 private:
  COutputStream* stream_;
  std::uint64_t start_;
};

inline void AppendRaw(Payload& payload, const void* bytes, std::size_t count) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  payload.insert(payload.end(), from, from + count);
}

inline void AppendRaw(CPayload& payload, const void* bytes, std::size_t count) {
  payload.Append(bytes, count);
}

// A tag's words go straight into the stream.
inline void AppendU32(CPayload& payload, std::uint32_t value) {
  payload.AppendU32(value);
}

template <typename Sink>
void AppendU8(Sink& payload, std::uint8_t value) {
  AppendRaw(payload, &value, 1);
}

template <typename Sink>
void AppendU16(Sink& payload, std::uint16_t value) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                 static_cast<std::uint8_t>(value >> 8)};
  AppendRaw(payload, bytes, 2);
}

template <typename Sink>
void AppendU32(Sink& payload, std::uint32_t value) {
  std::uint8_t bytes[4];
  COutputStream::StoreU32(bytes, value);
  AppendRaw(payload, bytes, 4);
}

template <typename Sink>
void AppendI32(Sink& payload, std::int32_t value) {
  AppendU32(payload, static_cast<std::uint32_t>(value));
}

template <typename Sink>
void AppendF32Bits(Sink& payload, F32Bits value) {
  AppendU32(payload, value);
}

template <typename Sink>
void AppendVec4(Sink& payload, const StVec4& vector) {
  std::uint8_t bytes[16];
  COutputStream::StoreU32(bytes, vector.x);
  COutputStream::StoreU32(bytes + 4, vector.y);
  COutputStream::StoreU32(bytes + 8, vector.z);
  COutputStream::StoreU32(bytes + 12, vector.w);
  AppendRaw(payload, bytes, 16);
}

inline void AppendZeros(Payload& payload, std::size_t count) {
  payload.resize(payload.size() + count);
}

inline void AppendZeros(CPayload& payload, std::size_t count) {
  payload.AppendZeros(count);
}

template <typename Sink>
void AppendBytes(Sink& payload, std::string_view bytes) {
  AppendRaw(payload, bytes.data(), bytes.size());
}

// Appends entries as they stand in the file.
template <typename Sink>
void AppendEntries(Sink& payload, const CFileEntries& entries) {
  entries.ForEachRun([&](const std::uint8_t* bytes, std::uint64_t count) {
    const auto length = static_cast<std::size_t>(count * entries.EntrySize());
    if (bytes == nullptr) {
      AppendZeros(payload, length);
    } else {
      AppendRaw(payload, bytes, length);
    }
  });
}
