// One whole conversion of an arbitrary byte string, in memory: the reader, every decoder, the
// restructuring, every encoder and the serialisation. A failed file is an exception and a fine
// result; anything else that goes wrong (a sanitizer finding, an exception of another kind, an
// output whose root does not span it) aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/conversion.h"
#include "format/tag_types.h"

namespace {

// Far below the format's 32-bit sizes: a small input asking for a huge output must fail early.
constexpr std::uint64_t kFuzzOutputLimit = 1u << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "qvr fuzz target: %s\n", what);
  std::abort();
}

std::uint32_t WordAt(const Payload& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void CheckOutput(const Payload& out) {
  if (out.size() > kFuzzOutputLimit) {
    Fail("the output exceeds the limit it was given");
  }
  if (out.size() < 32 || WordAt(out, 0) != kTagRoot || WordAt(out, 8) != out.size()) {
    Fail("the root's total size is not the file's length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CConsole console(CConsole::Mode::kCapture);
  StConversion result;
  try {
    result = ConvertImage("fuzz.qvr", std::vector<std::uint8_t>(data, data + size), console,
                          kFuzzOutputLimit);
  } catch (const std::exception&) {
    return 0;  // the file fails, as the driver reports it
  }
  if (result.outcome == FileOutcome::kConverted) {
    CheckOutput(result.output);
  } else if (!result.output.empty()) {
    Fail("a file that was not converted has an output");
  }
  return 0;
}
