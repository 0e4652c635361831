#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

// Entries of one size that pass through a conversion as they stand in the file: views of the
// file image, which outlives the conversion, gathered in order from one or more tags. Nothing is
// copied until the entries are written. A run of zero entries that no file bytes back (the
// version-2 link target sizes an empty skin that way) is held as its count alone.
class CFileEntries {
 public:
  // Entries are at most this many bytes, so that the size sits beside the count.
  static constexpr std::uint32_t kMaxEntrySize = 255;
  explicit CFileEntries(std::uint32_t entrySize) : entrySize_(entrySize) {
    if (entrySize > kMaxEntrySize) {
      throw std::logic_error("file entries larger than a list holds");
    }
  }
  CFileEntries(CFileEntries&& other) noexcept
      : count_(other.count_), manyRuns_(other.manyRuns_), entrySize_(other.entrySize_) {
    bytes_ = other.bytes_;
    other.count_ = 0;
    other.manyRuns_ = 0;
    other.bytes_.first = nullptr;
  }
  CFileEntries& operator=(CFileEntries&& other) noexcept {
    if (this != &other) {
      clear();
      count_ = other.count_;
      manyRuns_ = other.manyRuns_;
      entrySize_ = other.entrySize_;
      bytes_ = other.bytes_;
      other.count_ = 0;
      other.manyRuns_ = 0;
      other.bytes_.first = nullptr;
    }
    return *this;
  }
  CFileEntries(const CFileEntries&) = delete;
  CFileEntries& operator=(const CFileEntries&) = delete;
  ~CFileEntries() { clear(); }

  std::uint32_t EntrySize() const { return static_cast<std::uint32_t>(entrySize_); }
  std::uint64_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Appends whole entries seen in the file image.
  void Append(std::span<const std::uint8_t> bytes) {
    const std::uint64_t count = bytes.size() / entrySize_;
    if (count == 0) {
      return;
    }
    if (count_ == 0) {
      bytes_.first = bytes.data();  // the first run, as nearly every list has only
      count_ = count;               // a span's bytes are fewer than kMaxCount
      return;
    }
    AddRun(bytes.data(), count);
  }
  // The entries seen in the file image, in place of those held.
  void Assign(std::span<const std::uint8_t> bytes) {
    clear();
    Append(bytes);
  }
  // Appends `count` entries of zero bytes.
  void AppendZeros(std::uint64_t count);
  void clear() {
    if (manyRuns_ != 0) {
      ReleaseRuns();
    }
    bytes_.first = nullptr;
    count_ = 0;
  }

  // The bytes of entry i, which the caller has checked to be below size().
  const std::uint8_t* Entry(std::uint64_t i) const {
    if (manyRuns_ == 0 && bytes_.first != nullptr) {
      return bytes_.first + i * entrySize_;  // one run of file bytes, as nearly every list is
    }
    return EntryOfRuns(i);
  }
  // The same, checked: an index outside raises an out-of-range error.
  const std::uint8_t* At(std::uint64_t i) const;

  // Every entry's bytes in order, as runs: `run(bytes, count)` with bytes null for a run of
  // zero entries.
  template <typename Run>
  void ForEachRun(Run run) const {
    if (manyRuns_ == 0) {
      if (count_ != 0) {
        run(bytes_.first, static_cast<std::uint64_t>(count_));
      }
      return;
    }
    for (const StRun& each : *bytes_.runs) {
      run(each.bytes, each.count);
    }
  }

 private:
  struct StRun {
    const std::uint8_t* bytes;  // null: zero entries
    std::uint64_t first;        // index of the run's first entry
    std::uint64_t count;
  };

  void AddRun(const std::uint8_t* bytes, std::uint64_t count);
  void ReleaseRuns();
  const std::uint8_t* EntryOfRuns(std::uint64_t i) const;

  // Nearly every list is one run, seen here without an allocation of its own; a list of more
  // runs holds them all out of line. A mesh record holds many of these lists, so they are kept
  // to two words: the size and the flag share the count's word.
  static constexpr std::uint64_t kMaxCount = (std::uint64_t{1} << 55) - 1;
  std::uint64_t count_ : 55 = 0;
  std::uint64_t manyRuns_ : 1 = 0;
  std::uint64_t entrySize_ : 8;
  union UBytes {
    const std::uint8_t* first;  // one run: its bytes (null: zero entries)
    std::vector<StRun>* runs;   // more: every run, owned
  } bytes_{nullptr};
};

struct StListName;

// Fails unless every entry, a signed 32-bit index, lies inside the list of `size` entries.
void RequireIndices(const CFileEntries& indices, std::uint64_t size, const StListName& list);

// Little-endian words of a file entry.
inline std::uint16_t EntryU16(const std::uint8_t* entry, std::size_t offset) {
  return static_cast<std::uint16_t>(entry[offset] | entry[offset + 1] << 8);
}
inline std::uint32_t EntryU32(const std::uint8_t* entry, std::size_t offset) {
  return static_cast<std::uint32_t>(entry[offset]) |
         static_cast<std::uint32_t>(entry[offset + 1]) << 8 |
         static_cast<std::uint32_t>(entry[offset + 2]) << 16 |
         static_cast<std::uint32_t>(entry[offset + 3]) << 24;
}
