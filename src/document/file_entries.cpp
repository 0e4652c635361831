/*
 * Keeps a list of equal-sized entries as runs that point into the file image, or as a bare count
 * for zero entries. A single run needs no allocation; a second one moves the list to a vector of
 * runs, which lookups then search by index.
 */
#include "document/file_entries.h"

#include <algorithm>
#include <memory>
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
  // Every entry of a zero run is read from kZeroEntry, so a larger entry would be read past its
  // end.
  if (entrySize_ > sizeof kZeroEntry) {
    throw std::logic_error("zero entries larger than the zero entry");
  }
  AddRun(nullptr, count);
}

// Valid only while manyRuns_ is set, when bytes_.runs is the vector AddRun released; count_ is
// left as it was.
void CFileEntries::ReleaseRuns() {
  delete bytes_.runs;
  manyRuns_ = 0;
}

void CFileEntries::AddRun(const std::uint8_t* bytes, std::uint64_t count) {
  // Compared by subtraction, so a huge count cannot wrap the sum.
  if (count > kMaxCount - count_) {
    throw std::length_error("more file entries than a list holds");
  }
  if (count_ == 0) {
    bytes_.first = bytes;
  } else {
    if (manyRuns_ == 0) {
      // Owned here until both runs are in, so a throwing push_back leaks nothing and leaves the
      // list unchanged.
      auto runs = std::make_unique<std::vector<StRun>>();
      runs->push_back(StRun{bytes_.first, 0, count_});
      runs->push_back(StRun{bytes, count_, count});
      bytes_.runs = runs.release();
      manyRuns_ = 1;
    } else {
      bytes_.runs->push_back(StRun{bytes, count_, count});
    }
  }
  count_ += count;
}

const std::uint8_t* CFileEntries::EntryOfRuns(std::uint64_t i) const {
  if (manyRuns_ == 0) {
    return bytes_.first == nullptr ? kZeroEntry : bytes_.first + i * entrySize_;
  }
  // The last run that starts at or before it.
  const std::vector<StRun>& runs = *bytes_.runs;
  // The first run starts at 0, so there is always one before the bound found. With runs starting
  // at 0 and 3, index 3 gives the second run's entry 0.
  const StRun& run = *(
      std::upper_bound(runs.begin(), runs.end(), i,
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
      RequireIndex(static_cast<std::int32_t>(EntryU32(entries + indices.EntrySize() * i, 0)),
                   static_cast<std::size_t>(size), nullptr, list);
    }
  });
}
