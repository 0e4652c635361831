#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/records.h"
#include "format/tag_types.h"

struct StTag;

// A tag's children: one run of tags, in order, in the room of a tag arena (CTagArena, which
// makes and grows runs). They are the tags themselves, not pointers to them, so that a file of
// many small tags pays for each tag once and makes no allocator call per tag.
class CTagChildren {
 public:
  CTagChildren() = default;
  // A run has one owner: moving hands it over and leaves the source empty.
  CTagChildren(CTagChildren&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  CTagChildren& operator=(CTagChildren&& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  CTagChildren(const CTagChildren&) = delete;
  CTagChildren& operator=(const CTagChildren&) = delete;
  ~CTagChildren() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  StTag& operator[](std::size_t i);
  const StTag& operator[](std::size_t i) const;
  StTag& front() { return (*this)[0]; }
  const StTag& front() const { return (*this)[0]; }
  StTag& back() { return (*this)[size_ - 1]; }
  const StTag& back() const { return (*this)[size_ - 1]; }
  StTag* begin() { return data_; }
  StTag* end();
  const StTag* begin() const { return data_; }
  const StTag* end() const;

  // Drops every child and everything below them; their room stays with the arena.
  void clear() { size_ = 0; }
  // Drops the child at `at` and everything below it; the later ones move up.
  StTag* erase(StTag* at);

 private:
  friend class CTagArena;

  StTag* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// One node of the tag tree. It holds what the file image does not: its type (a tag the writer
// makes has no image), its place in the image, its children and the mesh record it belongs to,
// and the one value a few types hold beside their header. The header's size words are read
// from the image where they are needed (CGameCloth::HeaderOf).
struct StTag {
  std::uint32_t eType = 0;
  // What the type keeps (reached through the functions below): a Copy_Node the type of the
  // entry it stands for, a SimMesh_ColVtx the position of its group in the mesh's record, a
  // String the position of its label among the document's labels (CGameCloth::LabelOf), and
  // the first tag of a run of bare leaves the number of tags in the run; -1 for none.
  std::int32_t typeValue = -1;
  CTagChildren children;
  StSimMesh* simMesh = nullptr;    // the mesh record the tag belongs to; owned by the document
  std::uint64_t filePosition = 0;  // offset of the tag's first byte in the file

  StTag() = default;
  explicit StTag(std::uint32_t type) : eType(type) {}
  StTag(StTag&&) noexcept = default;
  StTag& operator=(StTag&&) noexcept = default;

  std::int16_t CopyIndex() const { return static_cast<std::int16_t>(typeValue); }
  void SetCopyIndex(std::int16_t index) { typeValue = index; }
  std::int16_t ColVtxIndex() const { return static_cast<std::int16_t>(typeValue); }
  void SetColVtxIndex(std::int16_t index) { typeValue = index; }

  // The reader of a file to convert keeps a run of sibling leaves that hold nothing the image
  // does not (tags written as their bare header whatever the decoding finds: see
  // CanJoinBareRun) as one node, the first of them: the others follow it in the image, each
  // where the one before ends. Any other tag stands for itself alone.
  std::uint32_t TagsInRun() const {
    return typeValue > 1 && !KeepsTypeValue(eType) ? static_cast<std::uint32_t>(typeValue) : 1;
  }
  // The types whose typeValue is a value of their own: no run holds a tag of them.
  static bool KeepsTypeValue(std::uint32_t type) {
    return type == kTagCopyNode || type == kTagColVtx || type == kTagString;
  }
};
static_assert(std::is_trivially_destructible_v<StTag>, "an arena gives tags back unwalked");

inline StTag& CTagChildren::operator[](std::size_t i) {
  return data_[i];
}
inline const StTag& CTagChildren::operator[](std::size_t i) const {
  return data_[i];
}
inline StTag* CTagChildren::erase(StTag* at) {
  for (StTag* next = at + 1; next != end(); ++next) {
    next[-1] = std::move(*next);
  }
  --size_;
  return at;
}
inline StTag* CTagChildren::end() {
  return data_ + size_;
}
inline const StTag* CTagChildren::end() const {
  return data_ + size_;
}

// Whether a leaf of this type, read below a tag of type `parentType`, is one that a run of bare
// leaves may hold: its writing is its bare header whatever the decoding finds, and decoding it
// does nothing. So a type nobody reads (but below Stacks, whose entries the version-2
// rearrangement replaces one by one), or, where no mesh lies above, a type that describes a
// mesh, except those whose decoding says something or keeps a value (a pattern reports the
// missing mesh; a ColVtx keeps its group).
bool CanJoinBareRun(std::uint32_t eType, std::uint32_t parentType, bool belowMesh);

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

  // Room for `count` children of the tag in one run, those it has moved into it: adding up to
  // that many then moves none. Room is only touched once a child takes it.
  void Reserve(StTag& tag, std::size_t count);
  // The tag's new last child. When the tag's room is full its children move to a run twice as
  // large: a reference to one of them then no longer holds (no tag points to its parent, so the
  // tree stays whole). Reserve first for references that keep.
  StTag& AddChild(StTag& tag, StTag child);
  StTag& AddChild(StTag& tag, std::uint32_t eType) { return AddChild(tag, StTag(eType)); }

  // Bytes of room taken so far.
  std::size_t BytesHeld() const { return held_; }

 private:
  StTag* Take(std::size_t count);

  struct StBlock {
    void* memory;
    std::size_t bytes;
    bool large;
  };
  std::vector<StBlock> blocks_;
  StTag* free_ = nullptr;  // the unused rest of the last block
  std::size_t freeCount_ = 0;
  std::size_t nextBlockBytes_ = 4096;
  std::size_t held_ = 0;
};
