#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "encoding/output_sink.h"

// The bytes of one output file, appended in order: kept whole in memory, or handed to a sink in
// large chunks as they fill, so that a large output is never held whole. A word appended before
// can be patched, since a tag's total size is known only once its subtree has been written.
// Values are appended little-endian.
class COutputStream {
 public:
  // Keeps every byte in memory.
  COutputStream();
  // Streams into the sink. A failure of the sink is the sink's to report: the stream goes on
  // counting what would have been written.
  explicit COutputStream(COutputSink& sink);
  ~COutputStream();
  COutputStream(const COutputStream&) = delete;
  COutputStream& operator=(const COutputStream&) = delete;

  // The bytes a streamed output gathers before it hands them to the sink: large enough that a
  // write costs little per byte, small enough to stay out of the way.
  static constexpr std::size_t kChunkBytes = 1u << 20;

  std::uint64_t Position() const {
    return handedOut_ + static_cast<std::uint64_t>(cursor_ - buffer_.get());
  }

  void Append(const void* bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) >= count) {
      if (count != 0) {
        std::memcpy(cursor_, bytes, count);
        cursor_ += count;
      }
      return;
    }
    AppendBeyondBuffer(bytes, count);
  }
  void AppendU8(std::uint8_t value) { Append(&value, 1); }
  void AppendU16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    Append(bytes, 2);
  }
  void AppendU32(std::uint32_t value) {
    if (end_ - cursor_ >= 4) {
      StoreU32(cursor_, value);  // a payload is mostly words: stored in place
      cursor_ += 4;
      return;
    }
    std::uint8_t bytes[4];
    StoreU32(bytes, value);
    AppendBeyondBuffer(bytes, 4);
  }
  void AppendZeros(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cursor_) >= count) {
      std::memset(cursor_, 0, count);  // padding: a few bytes, nearly always in the buffer
      cursor_ += count;
      return;
    }
    AppendZerosBeyondBuffer(count);
  }

  // Overwrites the word at an offset that has been appended already.
  void PatchU32(std::uint64_t offset, std::uint32_t value) {
    // Nearly always a word still in the buffer: a tag's sizes are patched soon after.
    if (offset >= handedOut_ && offset + 4 <= Position()) {
      StoreU32(buffer_.get() + (offset - handedOut_), value);
      return;
    }
    PatchBeyondBuffer(offset, value);
  }

  // Hands the buffered bytes to the sink; the stream is complete.
  void Finish();
  // Every byte appended, for a stream kept in memory.
  std::vector<std::uint8_t> TakeBytes();

  static void StoreU32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
  }

 private:
  void AppendBeyondBuffer(const void* bytes, std::size_t count);
  void AppendZerosBeyondBuffer(std::size_t count);
  void PatchBeyondBuffer(std::uint64_t offset, std::uint32_t value);
  void HandOut();
  void Grow(std::size_t needed);

  COutputSink* sink_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;  // not zeroed: every byte is written before it is read
  std::size_t capacity_ = 0;
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint64_t handedOut_ = 0;  // bytes before the buffer's first, already in the sink
};
