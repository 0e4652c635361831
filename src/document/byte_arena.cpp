#include "document/byte_arena.h"

#include <cstring>

std::span<std::uint8_t> CByteArena::Allocate(std::size_t size) {
  if (size == 0) {
    return {};
  }
  held_ += size;
  if (size > kBlockBytes / 4) {
    // A large list alone in its block, so that the shared block's rest is not wasted.
    blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
    return std::span<std::uint8_t>(blocks_.back().get(), size);
  }
  // Entries of up to 16 bytes are read as words: keep every piece aligned to 16.
  const std::size_t aligned = (size + 15) & ~std::size_t{15};
  if (aligned > freeBytes_) {
    blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
    free_ = blocks_.back().get();
    freeBytes_ = kBlockBytes;
  }
  std::uint8_t* taken = free_;
  free_ += aligned;
  freeBytes_ -= aligned;
  return std::span<std::uint8_t>(taken, size);
}

std::span<const std::uint8_t> CByteArena::Keep(std::span<const std::uint8_t> bytes) {
  const std::span<std::uint8_t> kept = Allocate(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(kept.data(), bytes.data(), bytes.size());
  }
  return kept;
}

std::string_view CByteArena::KeepText(std::string_view text) {
  const std::span<std::uint8_t> kept = Allocate(text.size() + 1);
  std::memcpy(kept.data(), text.data(), text.size());
  return std::string_view(reinterpret_cast<const char*>(kept.data()), text.size());
}

std::span<const std::uint8_t> CByteArena::Adopt(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};
  }
  held_ += bytes.size();
  adopted_.push_back(std::move(bytes));
  return adopted_.back();
}
