#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A file that breaks the container rules (a read outside the image, a tag smaller than its
// header, nesting beyond the limit). Caught, like every failure of a file, by the driver.
class CFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checked access to a list by a position that came from the file or was computed from it.
// Negative positions are outside; the error fails the whole file.
inline void RequireIndex(std::int64_t index, std::size_t size) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= size) {
    throw std::out_of_range("list index " + std::to_string(index) + " outside a list of " +
                            std::to_string(size));
  }
}

template <typename T>
T& CheckedAt(std::vector<T>& list, std::int64_t index) {
  RequireIndex(index, list.size());
  return list[static_cast<std::size_t>(index)];
}

template <typename T>
const T& CheckedAt(const std::vector<T>& list, std::int64_t index) {
  return CheckedAt(const_cast<std::vector<T>&>(list), index);
}
