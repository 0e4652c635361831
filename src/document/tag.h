#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/records.h"
#include "format/tag_types.h"

// One node of the tag tree: 32 bytes (24 where addresses are 32 bits wide), since a file of many
// small tags pays for each of them. It holds what the file image does not: the type (a tag the
// writer makes has no image), its place in the image, its children, the mesh record it belongs
// to, and the one value a few types keep beside their header. The header's size words are read from the image where they are needed
// (CGameCloth::HeaderOf).
//
// A tag's children are one run of tags, the tags themselves, in the room of a tag arena
// (CTagArena), which adds them; a String and a capsule, which have none, keep their label or
// their record's position in their place.
struct StTag {
  std::uint32_t eType = 0;

 private:
  // Laid out beside the type, which leaves them no padding.
  std::uint32_t count_ = 0;  // the children held, a String's label length, a capsule's record + 1
  void* run_ = nullptr;      // the children, or a String's label text

 public:
  StSimMesh* simMesh = nullptr;  // the mesh record the tag belongs to; owned by the document

  StTag() = default;
  explicit StTag(std::uint32_t type) : eType(type) {}
  // A tag has one place: moving hands its children over and leaves the source without them.
  StTag(StTag&& other) noexcept { *this = std::move(other); }
  StTag& operator=(StTag&& other) noexcept {
    eType = other.eType;
    count_ = std::exchange(other.count_, 0);
    run_ = std::exchange(other.run_, nullptr);
    simMesh = other.simMesh;
    place_ = std::exchange(other.place_, kNoPlace);
    return *this;
  }
  StTag(const StTag&) = delete;
  StTag& operator=(const StTag&) = delete;
  ~StTag() = default;

  // The children, in order (none for a String or a capsule).
  std::span<StTag> Children() {
    return HoldsNoChildren() ? std::span<StTag>() : std::span<StTag>(Run(), count_);
  }
  std::span<const StTag> Children() const {
    return HoldsNoChildren() ? std::span<const StTag>() : std::span<const StTag>(Run(), count_);
  }
  // Drops every child and everything below them; their room stays with the arena.
  void ClearChildren();
  // Drops the child at `index` and everything below it; the later ones move up.
  void EraseChild(std::size_t index);

  // Offset of the tag's first byte in the file; files are read whole, so positions lie far
  // below 2^40 (kMostFileBytes). A tag the writer makes has none: 0.
  std::uint64_t FilePosition() const { return place_ & kPositionMask; }
  void SetFilePosition(std::uint64_t position) {
    if (position >= kMostFileBytes) {
      ThrowPositionTooLarge();
    }
    place_ = (place_ & ~kPositionMask) | position;
  }

  // A String tag's text. It views text that outlives the conversion (the file image, the
  // document's tables or its arena), so that a file of many String tags does not pay for a copy
  // of each.
  std::string_view Label() const {
    return IsLabelled() ? std::string_view(static_cast<const char*>(run_), count_)
                        : std::string_view();
  }
  void SetLabel(std::string_view text);

  // A capsule's record: its position among the document's capsule records
  // (CGameCloth::AddCapsule), or none.
  std::optional<std::size_t> CapsuleRecord() const {
    return IsCapsule() && count_ != 0 ? std::optional<std::size_t>(count_ - 1) : std::nullopt;
  }
  void SetCapsuleRecord(std::size_t record);

  // A Copy_Node's word: the type of the entry it stands for; -1 when none was read.
  std::int16_t CopyIndex() const { return TypeValue(); }
  void SetCopyIndex(std::int16_t index) { SetTypeValue(index); }
  // A SimMesh_ColVtx's group: its position among its mesh's groups; -1 before it is decoded.
  std::int16_t ColVtxIndex() const { return TypeValue(); }
  void SetColVtxIndex(std::int16_t index) { SetTypeValue(index); }

  // The reader of a file to convert keeps a run of sibling leaves that hold nothing the image
  // does not (tags written as their bare header whatever the decoding finds: CanJoinBareRun) as
  // one node, the first of them: the others follow it in the image, each where the one before
  // ends. Any other tag stands for itself alone.
  std::uint32_t TagsInRun() const {
    const std::int16_t value = TypeValue();
    return value > 1 && !KeepsTypeValue(eType) ? static_cast<std::uint32_t>(value) : 1;
  }
  static constexpr std::uint32_t kMostTagsInRun = 0x7FFF;
  void SetTagsInRun(std::uint32_t count) { SetTypeValue(static_cast<std::int16_t>(count)); }
  // The types that keep a value of their own where a run keeps its count: no run holds them.
  static bool KeepsTypeValue(std::uint32_t type) {
    return type == kTagCopyNode || type == kTagColVtx || type == kTagString;
  }

  static constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 40;

 private:
  friend class CTagArena;

  [[noreturn]] static void ThrowPositionTooLarge();
  bool IsLabelled() const { return eType == kTagString; }
  bool IsCapsule() const { return eType == kTagCapsuleStandard || eType == kTagCapsuleTapered; }
  bool HoldsNoChildren() const { return IsLabelled() || IsCapsule(); }
  StTag* Run() const { return static_cast<StTag*>(run_); }
  std::int16_t TypeValue() const { return static_cast<std::int16_t>(place_ >> kTypeValueShift); }
  void SetTypeValue(std::int16_t value) {
    place_ = (place_ & ~kTypeValueMask) |
             (static_cast<std::uint64_t>(static_cast<std::uint16_t>(value)) << kTypeValueShift);
  }
  std::uint8_t Room() const { return static_cast<std::uint8_t>(place_ >> kRoomShift); }
  void SetRoom(std::uint8_t room) {
    place_ = (place_ & ~kRoomMask) | (static_cast<std::uint64_t>(room) << kRoomShift);
  }

  // One word for three small things: the file position (40 bits), the room of the run of
  // children (8 bits, CTagArena) and the type's value (16 bits, signed).
  static constexpr std::uint64_t kPositionMask = kMostFileBytes - 1;
  static constexpr int kRoomShift = 40;
  static constexpr std::uint64_t kRoomMask = std::uint64_t{0xFF} << kRoomShift;
  static constexpr int kTypeValueShift = 48;
  static constexpr std::uint64_t kTypeValueMask = std::uint64_t{0xFFFF} << kTypeValueShift;
  static constexpr std::uint64_t kNoPlace = kTypeValueMask;  // position 0, no room, value -1

  std::uint64_t place_ = kNoPlace;
};
static_assert(sizeof(StTag) == 16 + 2 * sizeof(void*),
              "a file of many small tags pays for every byte of a tag");
static_assert(std::is_trivially_destructible_v<StTag>, "an arena gives tags back unwalked");

// Every tag of a tree in pre-order, as `visit(tag, depth)`, the depth counted from `depth` at
// `tag`. A tree as read is bounded by the reader's nesting limit, so this recursion is too.
template <typename Tag, typename Visit>
void WalkPreOrder(Tag& tag, int depth, Visit& visit) {
  visit(tag, depth);
  for (auto& child : tag.Children()) {
    WalkPreOrder(child, depth + 1, visit);
  }
}

// Whether a leaf of this type, read below a tag of type `parentType`, is one that a run of bare
// leaves may hold: its writing is its bare header whatever the decoding finds, and decoding it
// does nothing. So a type nobody reads (but below Stacks, whose entries the version-2
// rearrangement replaces one by one), or, where no mesh lies above, a type that describes a
// mesh, except those whose decoding says something or keeps a value (a pattern reports the
// missing mesh; a ColVtx keeps its group).
inline bool CanJoinBareRun(std::uint32_t eType, std::uint32_t parentType, bool belowMesh) {
  const StTagType& type = TagTypeOf(eType);
  if (type.container || StTag::KeepsTypeValue(eType)) {
    return false;
  }
  if (type.family == TagFamily::kNone) {
    // Written bare and decoded to nothing inside a mesh or out of one; whether it is reported
    // follows from the run's mesh, as for a tag of its own.
    return parentType != kTagStacks;
  }
  return !belowMesh && type.NeedsMesh() && eType != kTagPattern;
}

// How the header reader keeps the tags: each in a node of its own, or, for a file to convert,
// its bare leaves in runs (StTag::TagsInRun), which only the writer and TagsNotCarriedOver look
// into.
enum class TreeReading { kEveryTag, kBareLeavesInRuns };

// How the writer writes a tag of a decoded tree: encoded by its family, or as its bare header with
// the content dropped, because the tag describes a mesh but lies outside every mesh (a container
// keeps its child count, so that its children still follow), or because nobody knows its type
// (the writer reports it).
enum class TagWriting { kEncoded, kBareOutsideMesh, kBareUnknownType };

// The writing of a tag of the type with the mesh record it has (null: none).
inline TagWriting WritingOf(std::uint32_t eType, const StSimMesh* simMesh) {
  const StTagType& type = TagTypeOf(eType);
  if (type.NeedsMesh() && simMesh == nullptr) {
    return TagWriting::kBareOutsideMesh;
  }
  return type.family == TagFamily::kNone ? TagWriting::kBareUnknownType : TagWriting::kEncoded;
}

inline TagWriting WritingOf(const StTag& tag) {
  return WritingOf(tag.eType, tag.simMesh);
}

// The room of one tree's tags. Runs of children are carved in order from blocks that grow with
// the tree (large pages once it is large) and are given back all at once with the arena: a tree
// of millions of tags costs no allocator call per tag, and taking it apart costs nothing per tag.
// Under the sanitizers every run comes from the ordinary allocator, which they watch.
class CTagArena {
 public:
  CTagArena() = default;
  ~CTagArena();
  CTagArena(const CTagArena&) = delete;
  CTagArena& operator=(const CTagArena&) = delete;

  // Room for at least `count` children of the tag in one run, those it has moved into it:
  // adding up to that many then moves none.
  void Reserve(StTag& tag, std::size_t count);
  // The tag's new last child. When the tag's room is full its children move to a run twice as
  // large: a reference to one of them then no longer holds (no tag points to its parent, so the
  // tree stays whole). Reserve first for references that keep.
  StTag& AddChild(StTag& tag, StTag child);
  StTag& AddChild(StTag& tag, std::uint32_t eType) { return AddChild(tag, StTag(eType)); }
  // Puts `wrapper` between the tag and its children: it takes them over and becomes the tag's
  // only child, in the room after them where their run has it.
  StTag& Wrap(StTag& tag, StTag wrapper);

  // For the tree reader, which knows how many children a tag will have at most: room for
  // exactly `count` children (touched only as children take it), children placed in it while
  // the tag has fewer than `count` (then added as above), and, once it has them all, the room
  // left recorded for later children.
  void ReserveExactly(StTag& tag, std::size_t count);
  StTag& PlaceChild(StTag& tag, std::size_t reserved, std::uint32_t eType) {
    if (tag.count_ >= reserved) {
      return AddChild(tag, eType);
    }
    StTag* placed = new (tag.Run() + tag.count_) StTag(eType);
    ++tag.count_;
    return *placed;
  }
  void CloseRoom(StTag& tag, std::size_t reserved);

  // Bytes of room taken so far.
  std::size_t BytesHeld() const { return held_; }

 private:
  StTag* Take(std::size_t count);
  // The room of a run, as its tag records it (StTag::Room): kGrowable and a power of two's
  // exponent for a run made to grow, or the spare slots after the children of one reserved
  // exactly (as many as seven bits count; more are not used).
  static constexpr std::uint8_t kGrowable = 0x80;
  static std::uint64_t CapacityOf(const StTag& tag);
  // Moves the children to a new run of a power of two's room.
  void Grow(StTag& tag, std::uint64_t atLeast);

  struct StBlock {
    void* memory;
    std::size_t bytes;
    bool large;
  };
  std::vector<StBlock> blocks_;
  [[maybe_unused]] StTag* free_ = nullptr;  // the unused rest of the last block
  [[maybe_unused]] std::size_t freeCount_ = 0;
  [[maybe_unused]] std::size_t nextBlockBytes_ = 4096;  // (not under the sanitizers)
  std::size_t held_ = 0;
};
