#pragma once

#include <cstdint>
#include <span>

#include "format/limits.h"

// The fuzz targets' check of the JSON form: a version-2 file's dump builds back to the bytes
// its records encode to.
namespace qvrfuzz {

// What is wrong, or null when the file's dump builds back to `expected`, both ways of reading
// it: a version-2 file the converter or the build wrote, or a version-1 file whose conversion
// `expected` is.
const char* JsonRoundTripProblem(std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> expected, const StLimits& limits);
// The same for a file that is its own encoding (every output of the converter).
inline const char* JsonRoundTripProblem(std::span<const std::uint8_t> file,
                                        const StLimits& limits) {
  return JsonRoundTripProblem(file, file, limits);
}

}  // namespace qvrfuzz
