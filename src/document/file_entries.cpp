#include "document/file_entries.h"

#include <algorithm>
#include <stdexcept>

#include "format/checked.h"

namespace {

// What a run of zero entries reads as, for entries of up to this size.
constexpr std::uint8_t kZeroEntry[64] = {};

}  // namespace

void CFileEntries::AppendZeros(std::uint64_t count) {
  if (count == 0) {
    return;
  }
  if (entrySize_ > sizeof kZeroEntry) {
    throw std::logic_error("zero entries larger than the zero entry");
  }
  AddRun(nullptr, count);
}

void CFileEntries::AddRun(const std::uint8_t* bytes, std::uint64_t count) {
  if (count > kMaxCount - count_) {
    throw std::length_error("more file entries than a list holds");
  }
  if (count_ == 0) {
    firstBytes_ = bytes;
  } else {
    if (laterRuns_ == nullptr) {
      laterRuns_ = std::make_unique<std::vector<StRun>>();
    }
    laterRuns_->push_back(StRun{bytes, count_, count});
  }
  count_ += count;
}

const std::uint8_t* CFileEntries::EntryOfRuns(std::uint64_t i) const {
  // Nearly always in the first run; otherwise in the last run that starts at or before it.
  if (i < FirstCount()) {
    return firstBytes_ == nullptr ? kZeroEntry : firstBytes_ + i * entrySize_;
  }
  const StRun& run = *(
      std::upper_bound(laterRuns_->begin(), laterRuns_->end(), i,
                       [](std::uint64_t index, const StRun& each) { return index < each.first; }) -
      1);
  return run.bytes == nullptr ? kZeroEntry : run.bytes + (i - run.first) * entrySize_;
}

const std::uint8_t* CFileEntries::At(std::uint64_t i) const {
  RequireIndex(static_cast<std::int64_t>(i), static_cast<std::size_t>(count_));
  return Entry(i);
}

void RequireIndices(const CFileEntries& indices, std::uint64_t size, const StListName& list) {
  indices.ForEachRun([&](const std::uint8_t* entries, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && entries != nullptr; ++i) {
      RequireIndex(static_cast<std::int32_t>(EntryU32(entries + 4 * i, 0)),
                   static_cast<std::size_t>(size), nullptr, list);
    }
  });
}
