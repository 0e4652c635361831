#pragma once

#include <cstdint>
#include <span>

// Where a streamed output goes: a temporary file that becomes the output once complete, the
// parts of a download in a page, or nowhere (a check that only asks whether a file converts).
// Bytes arrive in order; a word handed over before may be overwritten once the size it holds is
// known. A sink that fails goes on taking bytes and says so when it is finished with.
class COutputSink {
 public:
  virtual void Append(std::span<const std::uint8_t> bytes) = 0;
  // Overwrites bytes appended before, at an offset from the first byte.
  virtual void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

 protected:
  COutputSink() = default;
  ~COutputSink() = default;
  COutputSink(const COutputSink&) = default;
  COutputSink& operator=(const COutputSink&) = default;
};

// Keeps nothing and counts what it was given.
class CDiscardSink final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override { size_ += bytes.size(); }
  void Overwrite(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) override {}

  std::uint64_t Size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};
