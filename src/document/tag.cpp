#include "document/tag.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

void CTagChildren::reserve(std::size_t count) {
  if (count <= capacity_) {
    return;
  }
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (size_ == kMost) {
    throw std::length_error("a tag's children");
  }
  count = std::min(count, kMost);
  auto* grown = static_cast<Child*>(::operator new(count * sizeof(Child)));
  for (std::uint32_t i = 0; i < size_; ++i) {
    new (grown + i) Child(std::move(data_[i]));
    data_[i].~Child();
  }
  ::operator delete(data_);
  data_ = grown;
  capacity_ = static_cast<std::uint32_t>(count);
}

CTagChildren::Child* CTagChildren::erase(Child* at) {
  std::move(at + 1, end(), at);
  --size_;
  data_[size_].~Child();
  return at;
}

void CTagChildren::clear() noexcept {
  // Each child goes before the next, as a vector's would.
  for (std::uint32_t i = 0; i < size_; ++i) {
    data_[i].~Child();
  }
  size_ = 0;
}

void CTagChildren::Free() noexcept {
  if (data_ == nullptr) {
    return;  // most tags are leaves
  }
  clear();
  ::operator delete(data_);
  data_ = nullptr;
  capacity_ = 0;
}
