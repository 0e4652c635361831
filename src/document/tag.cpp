#include "document/tag.h"

#include <bit>
#include <limits>
#include <new>
#include <stdexcept>

#include "document/block_pool.h"
#include "platform/memory.h"

void StTag::ClearChildren() {
  if (!HoldsNoChildren()) {
    count_ = 0;  // the room stays the tag's, as its record of it says
  }
}

void StTag::EraseChild(std::size_t index) {
  const std::span<StTag> children = Children();
  for (std::size_t i = index + 1; i < children.size(); ++i) {
    children[i - 1] = std::move(children[i]);
  }
  // The room of a run reserved exactly grows by the slot given back; past what it records, the
  // slot is not used again.
  --count_;
  if ((Room() & 0x80) == 0 && Room() < 0x7F) {
    SetRoom(static_cast<std::uint8_t>(Room() + 1));
  }
}

void StTag::ThrowPositionTooLarge() {
  throw std::length_error("a file position past the largest file a tag can be read from");
}

void StTag::SetCapsuleRecord(std::size_t record) {
  if (!IsCapsule()) {
    throw std::logic_error("only a capsule tag holds a capsule record");
  }
  if (record >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("more capsule records than a tag's count says");
  }
  count_ = static_cast<std::uint32_t>(record + 1);
}

void StTag::SetLabel(std::string_view text) {
  if (!IsLabelled()) {
    throw std::logic_error("only a String tag holds a label");
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a label longer than a tag's count says");
  }
  run_ = const_cast<char*>(text.data());  // only ever read through Label()
  count_ = static_cast<std::uint32_t>(text.size());
}

// ---- The arena ---------------------------------------------------------------------------------

namespace {

// Large blocks of the arenas that ended on this thread, which the next arena on it takes before
// it asks the system: a batch of files then reuses pages already mapped, and the system neither
// zeroes them again nor serialises the threads' mappings. Kept up to kKeptBytes a thread, each
// thread's its own (platform::PerThread).
class CKeptBlocks {
 public:
  static constexpr std::size_t kKeptBytes = 32u << 20;

  CKeptBlocks() = default;
  CKeptBlocks(const CKeptBlocks&) = delete;
  CKeptBlocks& operator=(const CKeptBlocks&) = delete;
  ~CKeptBlocks() {
    for (void* block : blocks_) {
      platform::ReleaseLarge(block, kLargeBlockBytes);
    }
  }

  bool Keep(void* block) {
    if (blocks_.size() * kLargeBlockBytes >= kKeptBytes) {
      return false;
    }
    blocks_.push_back(block);
    return true;
  }
  void* Take() {
    if (blocks_.empty()) {
      return platform::AllocateLarge(kLargeBlockBytes);
    }
    void* block = blocks_.back();
    blocks_.pop_back();
    return block;
  }

 private:
  std::vector<void*> blocks_;
};

}  // namespace

CTagArena::~CTagArena() {
  for (const StBlock& block : blocks_) {
    if (block.large && block.bytes == kLargeBlockBytes &&
        platform::PerThread<CKeptBlocks>().Keep(block.memory)) {
      continue;
    }
    if (block.large) {
      platform::ReleaseLarge(block.memory, block.bytes);
    } else {
      ::operator delete(block.memory);
    }
  }
}

StTag* CTagArena::Take(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(StTag)) {
    throw std::bad_alloc();  // where addresses are 32 bits wide
  }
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
  if (bytes >= kLargeBlockBytes / 2) {
    // A long run alone in room of its own, touched only as children take it.
    blocks_.push_back(StBlock{platform::AllocateLarge(bytes), bytes, true});
    return static_cast<StTag*>(blocks_.back().memory);
  }
  // Blocks double from small, so that a small file costs little, up to large pages.
  while (nextBlockBytes_ < bytes) {
    nextBlockBytes_ *= 2;
  }
  const std::size_t blockBytes = nextBlockBytes_;
  const bool large = blockBytes >= kLargeBlockBytes;
  blocks_.push_back(
      StBlock{large ? platform::PerThread<CKeptBlocks>().Take() : ::operator new(blockBytes),
              blockBytes, large});
  if (nextBlockBytes_ < kLargeBlockBytes) {
    nextBlockBytes_ *= 2;
  }
  auto* block = static_cast<StTag*>(blocks_.back().memory);
  free_ = block + count;
  freeCount_ = blockBytes / sizeof(StTag) - count;
  return block;
#endif
}

std::uint64_t CTagArena::CapacityOf(const StTag& tag) {
  const std::uint8_t room = tag.Room();
  if ((room & kGrowable) != 0) {
    return std::uint64_t{1} << (room & 0x3F);
  }
  return std::uint64_t{tag.count_} + room;
}

void CTagArena::Grow(StTag& tag, std::uint64_t atLeast) {
  if (atLeast > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a tag's children");
  }
  const std::uint64_t capacity = std::bit_ceil(std::max<std::uint64_t>(atLeast, 4));
  if (capacity > std::numeric_limits<std::size_t>::max()) {
    throw std::bad_alloc();
  }
  StTag* room = Take(static_cast<std::size_t>(capacity));
  StTag* old = tag.Run();
  for (std::uint32_t i = 0; i < tag.count_; ++i) {
    new (room + i) StTag(std::move(old[i]));
  }
  tag.run_ = room;  // the old room stays with the arena
  tag.SetRoom(static_cast<std::uint8_t>(kGrowable | std::countr_zero(capacity)));
}

void CTagArena::Reserve(StTag& tag, std::size_t count) {
  if (tag.HoldsNoChildren()) {
    throw std::logic_error("a String or capsule tag holds no children");
  }
  if (count > CapacityOf(tag)) {
    Grow(tag, count);
  }
}

StTag& CTagArena::AddChild(StTag& tag, StTag child) {
  if (tag.HoldsNoChildren()) {
    throw std::logic_error("a String or capsule tag holds no children");
  }
  const std::uint64_t capacity = CapacityOf(tag);
  if (tag.count_ == capacity) {
    Grow(tag, 2 * std::uint64_t{tag.count_});
  } else if ((tag.Room() & kGrowable) == 0) {
    tag.SetRoom(static_cast<std::uint8_t>(tag.Room() - 1));
  }
  StTag* added = new (tag.Run() + tag.count_) StTag(std::move(child));
  ++tag.count_;
  return *added;
}

void CTagArena::ReserveExactly(StTag& tag, std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("a tag's children");
  }
  if (count == 0 || tag.count_ != 0) {
    Reserve(tag, count);
    return;
  }
  tag.run_ = Take(count);
  tag.SetRoom(0);  // as far as AddChild knows, until CloseRoom says what is left
}

void CTagArena::CloseRoom(StTag& tag, std::size_t reserved) {
  if ((tag.Room() & kGrowable) == 0 && tag.count_ <= reserved) {
    tag.SetRoom(static_cast<std::uint8_t>(std::min<std::size_t>(reserved - tag.count_, 0x7F)));
  }
}

StTag& CTagArena::Wrap(StTag& tag, StTag wrapper) {
  StTag* const run = tag.Run();
  const std::uint32_t count = tag.count_;
  const std::uint64_t capacity = CapacityOf(tag);
  // The wrapper's run is the children's, and no more: the slots after them are not its.
  wrapper.run_ = run;
  wrapper.count_ = count;
  wrapper.SetRoom(0);
  tag.run_ = nullptr;
  tag.count_ = 0;
  tag.SetRoom(0);
  if (capacity > count) {
    StTag* slot = new (run + count) StTag(std::move(wrapper));
    tag.run_ = slot;
    tag.count_ = 1;
    tag.SetRoom(static_cast<std::uint8_t>(std::min<std::uint64_t>(capacity - count - 1, 0x7F)));
    return *slot;
  }
  // Room for the one child it has from now on, no more.
  tag.run_ = Take(1);
  tag.count_ = 1;
  return *new (tag.Run()) StTag(std::move(wrapper));
}
