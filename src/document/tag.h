#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "document/block_pool.h"
#include "document/records.h"
#include "format/tag_types.h"

struct StTag;

// A tag's children, owned, in order. A vector's three words in two: a file of many small tags
// pays for this in every tag, and a tag never holds more children than a 32-bit count names.
class CTagChildren {
 public:
  using Child = std::unique_ptr<StTag>;

  CTagChildren() = default;
  CTagChildren(CTagChildren&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  CTagChildren& operator=(CTagChildren&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~CTagChildren() { Free(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Child& operator[](std::size_t i) { return data_[i]; }
  const Child& operator[](std::size_t i) const { return data_[i]; }
  Child& front() { return data_[0]; }
  const Child& front() const { return data_[0]; }
  Child& back() { return data_[size_ - 1]; }
  const Child& back() const { return data_[size_ - 1]; }
  Child* begin() { return data_; }
  Child* end() { return data_ + size_; }
  const Child* begin() const { return data_; }
  const Child* end() const { return data_ + size_; }

  void reserve(std::size_t count);
  void push_back(Child child) {
    if (size_ == capacity_) {
      reserve(capacity_ == 0 ? 1 : 2 * static_cast<std::size_t>(capacity_));
    }
    new (data_ + size_) Child(std::move(child));
    ++size_;
  }
  // Removes the child at `at` and everything below it; the later ones move up.
  Child* erase(Child* at);
  void clear() noexcept;

 private:
  void Free() noexcept;

  Child* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

// One node of the tag tree.
struct StTag {
  std::uint32_t eType = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::uint32_t sTagCount = 0;  // the root's child count; 0 for every other tag
  // Filled by the version-2 and collision decoders. They, and the label's length, sit beside the
  // header words: a file of many small tags pays for every word of a tag.
  std::int16_t copyIndex = -1;
  std::int16_t colVtxIndex = -1;
  std::uint32_t labelLength = 0;  // of the label below, which Label() and SetLabel() use
  StSimMesh* simMesh = nullptr;   // the mesh record the tag belongs to; owned by the document
  StTag* parent = nullptr;
  std::uint64_t filePosition = 0;  // offset of the tag's first byte in the file
  const char* labelText = "";
  CTagChildren children;

  // A String tag's text. It views text that outlives the conversion (the file image or the
  // document's tables), so that a file of many String tags does not pay for a copy of each.
  std::string_view Label() const { return std::string_view(labelText, labelLength); }
  void SetLabel(std::string_view text) {
    labelText = text.data();
    labelLength = static_cast<std::uint32_t>(text.size());
  }

  QVR_POOLED(StTag)
};

// How the writer writes a tag of a decoded tree: encoded by its family, or as its bare header with
// the content dropped, because the tag describes a mesh but lies outside every mesh (a container
// keeps its child count, so that its children still follow), or because nobody knows its type
// (the writer reports it).
enum class TagWriting { kEncoded, kBareOutsideMesh, kBareUnknownType };

inline TagWriting WritingOf(const StTag& tag) {
  const StTagType& type = TagTypeOf(tag.eType);
  if (type.NeedsMesh() && tag.simMesh == nullptr) {
    return TagWriting::kBareOutsideMesh;
  }
  return type.family == TagFamily::kNone ? TagWriting::kBareUnknownType : TagWriting::kEncoded;
}
