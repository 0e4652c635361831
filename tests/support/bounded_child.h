#pragma once

#ifndef _WIN32

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

#include "format/limits.h"
#include "support/tag_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVR_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVR_TESTS_UNDER_ASAN 1
#endif
#endif

// Test support: one conversion in a forked child under an address space limit and an alarm, so
// that a file asking for far more memory than it should ends in a clean outcome, not in the
// test process running out.
namespace qvrtest {

#ifdef QVR_TESTS_UNDER_ASAN
// The sanitizers' shadow memory cannot run under an address space limit.
inline constexpr bool kUnderAsan = true;
#else
inline constexpr bool kUnderAsan = false;
#endif

// How the child's conversion ended. A version-2 file is left alone whether or not its payloads
// decode; the two are told apart here, as is an allocation failure, which the driver would
// report as a failed (or already formatted) file like any other.
enum class BoundedEnd {
  kConverted,
  kAlreadyFormatted,  // decoded in full, then left alone
  kUndecodableVersion2,
  kFailed,
  kOutOfMemory,
  kKilled,  // by a signal: the alarm, or a crash
};
void PrintTo(BoundedEnd end, std::ostream* out);

// Decodes and, unless it is a version-2 file, encodes `file` in a child whose address space is
// limited to what it holds at the fork plus `allowanceBytes`, with an alarm of `seconds`.
BoundedEnd ConvertInBoundedChild(const Bytes& file, const StLimits& limits,
                                 std::uint64_t allowanceBytes, unsigned seconds);

// Runs `write` in a forked child under a file size limit of `limitBytes`, with SIGXFSZ ignored,
// so that the write crossing the limit fails with EFBIG instead of ending the child. What
// `write` returned, or nothing when the child did not end normally.
std::optional<bool> RunUnderFileSizeLimit(std::uint64_t limitBytes,
                                          const std::function<bool()>& write);

}  // namespace qvrtest

#endif  // _WIN32
