#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// Bytes a document owns for the records that the file image cannot back: values built or edited
// in memory. Records view them as they view the file image (lists as entries, names as text), so
// the encoder writes both through one path. Bytes once handed out never move and live as long
// as the arena; nothing is released before it is.
class CByteArena {
 public:
  // `size` zero bytes to fill in.
  std::span<std::uint8_t> Allocate(std::size_t size);
  // A copy of the bytes, kept.
  std::span<const std::uint8_t> Keep(std::span<const std::uint8_t> bytes);
  // A copy of the text with a zero byte after it, kept.
  std::string_view KeepText(std::string_view text);
  // The bytes themselves, kept without a copy (a list gathered as it was read).
  std::span<const std::uint8_t> Adopt(std::vector<std::uint8_t> bytes);

  std::size_t BytesHeld() const { return held_; }

 private:
  // Small requests share blocks of this size; a larger one gets a block of its own.
  static constexpr std::size_t kBlockBytes = 64u << 10;

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::vector<std::uint8_t>> adopted_;
  std::uint8_t* free_ = nullptr;  // the unused rest of the last shared block
  std::size_t freeBytes_ = 0;
  std::size_t held_ = 0;
};
