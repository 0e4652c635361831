#include "document/tag.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

using Child = CTagChildren::Child;

// Room for up to this many children comes from pools, in powers of two: a file of many small
// containers then costs no allocator call per container.
constexpr std::size_t kMostPooled = 16;

// Small blocks: most files have few containers, and a pool's first block is taken whole.
template <std::size_t Count>
using CChildPool = CBlockPool<Count * sizeof(Child), alignof(Child), 64u << 10>;

std::size_t PooledCapacity(std::size_t count) {
  std::size_t capacity = 1;
  while (capacity < count) {
    capacity *= 2;
  }
  return capacity;
}

Child* AllocateChildren(std::size_t capacity) {
  switch (capacity) {
    case 1:
      return static_cast<Child*>(CChildPool<1>::Allocate());
    case 2:
      return static_cast<Child*>(CChildPool<2>::Allocate());
    case 4:
      return static_cast<Child*>(CChildPool<4>::Allocate());
    case 8:
      return static_cast<Child*>(CChildPool<8>::Allocate());
    case 16:
      return static_cast<Child*>(CChildPool<16>::Allocate());
    default:
      return static_cast<Child*>(::operator new(capacity * sizeof(Child)));
  }
}

void ReleaseChildren(Child* children, std::size_t capacity) noexcept {
  switch (capacity) {
    case 1:
      CChildPool<1>::Release(children);
      return;
    case 2:
      CChildPool<2>::Release(children);
      return;
    case 4:
      CChildPool<4>::Release(children);
      return;
    case 8:
      CChildPool<8>::Release(children);
      return;
    case 16:
      CChildPool<16>::Release(children);
      return;
    default:
      ::operator delete(children);
      return;
  }
}

}  // namespace

void CTagChildren::reserve(std::size_t count) {
  if (count <= capacity_) {
    return;
  }
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (size_ == kMost) {
    throw std::length_error("a tag's children");
  }
  count = count <= kMostPooled ? PooledCapacity(count) : std::min(count, kMost);
  Child* grown = AllocateChildren(count);
  for (std::uint32_t i = 0; i < size_; ++i) {
    new (grown + i) Child(std::move(data_[i]));
    data_[i].~Child();
  }
  if (data_ != nullptr) {
    ReleaseChildren(data_, capacity_);
  }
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
  ReleaseChildren(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}
