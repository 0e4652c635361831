#include "document/tag.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "document/block_pool.h"
#include "platform/memory.h"

bool CanJoinBareRun(std::uint32_t eType, std::uint32_t parentType, bool belowMesh) {
  if (IsContainerType(eType) || StTag::KeepsTypeValue(eType)) {
    return false;
  }
  const StTagType& type = TagTypeOf(eType);
  if (type.family == TagFamily::kNone) {
    // Written bare and decoded to nothing inside a mesh or out of one; whether it is reported
    // follows from the run's mesh, as for a tag of its own.
    return parentType != kTagStacks;
  }
  return !belowMesh && type.NeedsMesh() && eType != kTagPattern && eType != kTagColVtx;
}

namespace {

// Blocks grow from small, so that a small file costs little, to large pages.
constexpr std::size_t kLargestBlockBytes = kLargeBlockBytes;

}  // namespace

CTagArena::~CTagArena() {
  for (const StBlock& block : blocks_) {
    if (block.large) {
      platform::ReleaseLarge(block.memory, block.bytes);
    } else {
      ::operator delete(block.memory);
    }
  }
}

StTag* CTagArena::Take(std::size_t count) {
  const std::size_t bytes = count * sizeof(StTag);
  held_ += bytes;
#ifdef QVR_PLAIN_ALLOCATION
  blocks_.push_back(StBlock{::operator new(bytes), bytes, false});
  return static_cast<StTag*>(blocks_.back().memory);
#else
  if (count <= freeCount_) {
    StTag* taken = free_;
    free_ += count;
    freeCount_ -= count;
    return taken;
  }
  if (bytes >= kLargestBlockBytes / 2) {
    // A long run alone in room of its own, touched only as children take it.
    blocks_.push_back(StBlock{platform::AllocateLarge(bytes), bytes, true});
    return static_cast<StTag*>(blocks_.back().memory);
  }
  while (nextBlockBytes_ < bytes) {
    nextBlockBytes_ *= 2;
  }
  const std::size_t blockBytes = nextBlockBytes_;
  const bool large = blockBytes >= kLargestBlockBytes;
  blocks_.push_back(StBlock{
      large ? platform::AllocateLarge(blockBytes) : ::operator new(blockBytes), blockBytes, large});
  if (nextBlockBytes_ < kLargestBlockBytes) {
    nextBlockBytes_ *= 2;
  }
  auto* block = static_cast<StTag*>(blocks_.back().memory);
  free_ = block + count;
  freeCount_ = blockBytes / sizeof(StTag) - count;
  return block;
#endif
}

void CTagArena::Reserve(StTag& tag, std::size_t count) {
  CTagChildren& children = tag.children;
  if (count <= children.capacity_) {
    return;
  }
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a tag's children");
  }
  StTag* room = Take(count);
  for (std::uint32_t i = 0; i < children.size_; ++i) {
    new (room + i) StTag(std::move(children.data_[i]));
  }
  children.data_ = room;  // the old room stays with the arena
  children.capacity_ = static_cast<std::uint32_t>(count);
}

StTag& CTagArena::AddChild(StTag& tag, StTag child) {
  CTagChildren& children = tag.children;
  if (children.size_ == children.capacity_) {
    Reserve(tag, children.capacity_ == 0 ? 4 : 2 * static_cast<std::size_t>(children.capacity_));
  }
  StTag* added = new (children.data_ + children.size_) StTag(std::move(child));
  ++children.size_;
  return *added;
}
