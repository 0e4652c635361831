/*
 * Buffers appended bytes and deals with the cases the inline methods leave over: a full buffer, or
 * a patch to bytes already handed out. Without a sink the buffer grows to hold everything; with
 * one it is emptied into the sink and reused. Position() stays continuous because handedOut_ rises
 * by what leaves the buffer.
 */
#include "encoding/output_stream.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace {

constexpr std::size_t kFirstMemoryCapacity = 4096;

}  // namespace

COutputStream::COutputStream() {
  Grow(kFirstMemoryCapacity);
}

COutputStream::COutputStream(COutputSink& sink) : sink_(&sink) {
  Grow(kChunkBytes);
}

COutputStream::~COutputStream() = default;

void COutputStream::Grow(std::size_t needed) {
  const std::size_t used = static_cast<std::size_t>(cursor_ - buffer_.get());
  std::size_t capacity = std::max(capacity_, kFirstMemoryCapacity);
  // Doubles until the free part, not the whole buffer, holds the request: 4000 bytes used of 4096
  // and 200 needed give 8192.
  while (capacity - used < needed) {
    capacity *= 2;
  }
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
  if (used != 0) {
    std::memcpy(grown.get(), buffer_.get(), used);
  }
  buffer_ = std::move(grown);
  capacity_ = capacity;
  cursor_ = buffer_.get() + used;
  end_ = buffer_.get() + capacity;
}

void COutputStream::HandOut() {
  const auto used = static_cast<std::size_t>(cursor_ - buffer_.get());
  sink_->Append(std::span<const std::uint8_t>(buffer_.get(), used));
  handedOut_ += used;
  cursor_ = buffer_.get();
}

void COutputStream::AppendBeyondBuffer(const void* bytes, std::size_t count) {
  if (sink_ == nullptr) {
    Grow(count);
    std::memcpy(cursor_, bytes, count);
    cursor_ += count;
    return;
  }
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  // Fill the buffer, hand it out, and let a long run go to the sink without a copy.
  const auto room = static_cast<std::size_t>(end_ - cursor_);
  // Append comes here only when count exceeds the room, so this never reads past the input.
  std::memcpy(cursor_, from, room);
  cursor_ += room;
  from += room;
  count -= room;
  HandOut();
  if (count >= capacity_) {
    sink_->Append(std::span<const std::uint8_t>(from, count));
    handedOut_ += count;
    return;
  }
  std::memcpy(cursor_, from, count);
  cursor_ += count;
}

void COutputStream::AppendZerosBeyondBuffer(std::size_t count) {
  while (count != 0) {
    if (cursor_ == end_) {
      if (sink_ == nullptr) {
        // Makes room for the whole remainder, so the next run finishes the loop.
        Grow(count);
      } else {
        HandOut();
      }
    }
    const std::size_t run = std::min(count, static_cast<std::size_t>(end_ - cursor_));
    std::memset(cursor_, 0, run);
    cursor_ += run;
    count -= run;
  }
}

void COutputStream::PatchBeyondBuffer(std::uint64_t offset, std::uint32_t value) {
  if (offset + 4 > Position()) {
    throw std::logic_error("a patch beyond the bytes appended");
  }
  std::uint8_t bytes[4];
  StoreU32(bytes, value);
  // A word may straddle the end of what the sink holds.
  const std::uint64_t inSink = std::min<std::uint64_t>(4, handedOut_ - offset);
  sink_->Overwrite(offset, std::span<const std::uint8_t>(bytes, inSink));
  if (inSink < 4) {
    std::memcpy(buffer_.get(), bytes + inSink, 4 - inSink);
  }
}

void COutputStream::Finish() {
  if (sink_ != nullptr) {
    HandOut();
  }
}

std::vector<std::uint8_t> COutputStream::TakeBytes() {
  // Copies the bytes out and rewinds, so a memory stream starts again at position 0 with its
  // capacity kept.
  std::vector<std::uint8_t> bytes(buffer_.get(), cursor_);
  cursor_ = buffer_.get();
  return bytes;
}
