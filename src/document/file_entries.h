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
      firstBytes_ = bytes.data();  // the first run, as nearly every list has only
      count_ = count;              // a span's bytes are fewer than kMaxCount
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
    firstBytes_ = nullptr;
    if (laterRuns_ != nullptr) {
      laterRuns_.reset();
    }
    count_ = 0;
  }

  // The bytes of entry i, which the caller has checked to be below size().
  const std::uint8_t* Entry(std::uint64_t i) const {
    if (laterRuns_ == nullptr && firstBytes_ != nullptr) {
      return firstBytes_ + i * entrySize_;  // one run of file bytes, as nearly every list is
    }
    return EntryOfRuns(i);
  }
  // The same, checked: an index outside raises an out-of-range error.
  const std::uint8_t* At(std::uint64_t i) const;

  // Every entry's bytes in order, as runs: `run(bytes, count)` with bytes null for a run of
  // zero entries.
  template <typename Run>
  void ForEachRun(Run run) const {
    if (count_ != 0) {
      run(firstBytes_, FirstCount());
    }
    if (laterRuns_ != nullptr) {
      for (const StRun& each : *laterRuns_) {
        run(each.bytes, each.count);
      }
    }
  }

 private:
  struct StRun {
    const std::uint8_t* bytes;  // null: zero entries
    std::uint64_t first;        // index of the run's first entry
    std::uint64_t count;
  };

  void AddRun(const std::uint8_t* bytes, std::uint64_t count);
  const std::uint8_t* EntryOfRuns(std::uint64_t i) const;

  // Nearly every list is one run, held here without an allocation of its own; a mesh record
  // holds many of these lists, so they are kept small: the size shares the count's word.
  static constexpr std::uint64_t kMaxCount = (std::uint64_t{1} << 56) - 1;
  std::uint64_t count_ : 56 = 0;
  std::uint64_t entrySize_ : 8;
  const std::uint8_t* firstBytes_ = nullptr;  // null: zero entries
  std::unique_ptr<std::vector<StRun>> laterRuns_;

  std::uint64_t FirstCount() const {
    return laterRuns_ == nullptr ? count_ : laterRuns_->front().first;
  }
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
