// One whole conversion of an arbitrary byte string, in memory: the reader, every decoder, the
// restructuring, every encoder and the serialisation. A failed file is an exception that says
// where it lies (its tag and offset, or that it is about the whole file) and a fine result.
// Anything else aborts: a sanitizer finding, an exception of another kind or without its place,
// an output that does not read back by the container rules, is not recognised as already
// formatted when read again, or does not read back as version 2 into records that encode to the
// same bytes, whose JSON form does not build back to the same bytes (where the JSON form is
// built in), a second run that differs from the first, or (under the sanitizers) a heap out of
// proportion to the input and output.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "core/check.h"
#include "core/conversion.h"
#include "document/tag.h"
#include "format/checked.h"
#include "format/tag_types.h"
#ifdef QVR_FUZZ_JSON
#include "json_round_trip.h"
#endif

#include "heap_count.h"

namespace {

// Far below the format's 32-bit sizes: a small input asking for a huge output must fail early.
constexpr std::uint64_t kFuzzOutputLimit = 1u << 20;
constexpr StLimits kFuzzLimits{.maxOutputBytes = kFuzzOutputLimit};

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

struct StWalk {
  bool version2Tags = false;  // a SimMesh_Collection or Copy_Node tag seen
};

// Reads the tag at `offset` back by the container rules and returns where it ends: the root and
// the container types carry their child count at +12 and their first child at sSize, and every
// tag spans sTotalSize bytes.
std::size_t WalkTag(const Payload& out, std::size_t offset, std::size_t limit, int depth,
                    StWalk& walk) {
  if (depth > kFuzzLimits.maxNestingDepth) {
    Fail("the output nests deeper than the reader reads");
  }
  if (limit - offset < 12) {
    Fail("a tag's header lies beyond its parent");
  }
  const std::uint32_t type = WordAt(out, offset);
  const std::uint32_t size = WordAt(out, offset + 4);
  const std::uint32_t total = WordAt(out, offset + 8);
  if (total < 12 || total > limit - offset) {
    Fail("a tag's total size leaves its parent");
  }
  const std::size_t end = offset + total;
  walk.version2Tags = walk.version2Tags || type == kTagCollection || type == kTagCopyNode;
  if (type != kTagRoot && !IsContainerType(type)) {
    return end;
  }
  if (total < 16) {
    Fail("a container has no child count");
  }
  const std::uint32_t count = WordAt(out, offset + 12);
  if (count == 0) {
    return end;
  }
  if (size < 16 || size > total) {
    Fail("a container's children begin outside it");
  }
  std::size_t child = offset + size;
  for (std::uint32_t i = 0; i < count; ++i) {
    child = WalkTag(out, child, end, depth + 1, walk);
  }
  if (child != end) {
    Fail("a container's total size is not the span of its children");
  }
  return end;
}

// Every output reads back as version 2, into records that encode to the output's bytes.
void CheckReadsBack(const Payload& out) {
  CConsole console(CConsole::Mode::kCapture);
  StVersion2Reading reading;
  try {
    reading = ReadVersion2Image("fuzz_reformat.qvr", out, console, kFuzzLimits);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qvr fuzz target: %s\n", failure.what());
    Fail("an output of the converter does not read back as version 2");
  }
  if (reading.differenceOffset.has_value()) {
    std::fprintf(stderr, "qvr fuzz target: from offset %llu, in a tag of type %u\n",
                 static_cast<unsigned long long>(*reading.differenceOffset),
                 reading.differenceTagType);
    Fail("an output read back as version 2 encodes to other bytes");
  }
}

// Whether an output without version-2 tags reads as the version-1 file it then is.
[[maybe_unused]] bool OutputReadsAsVersion1(const Payload& out) {
  CConsole console(CConsole::Mode::kCapture);
  try {
    return ConvertImage("fuzz_reformat.qvr", out, console, kFuzzLimits).outcome !=
           FileOutcome::kFailed;
  } catch (const std::exception&) {
    return false;
  }
}

void CheckOutput(std::span<const std::uint8_t> input, const Payload& out) {
  if (out.size() > kFuzzOutputLimit) {
    Fail("the output exceeds the limit it was given");
  }
  StWalk walk;
  if (out.size() < 32 || WordAt(out, 0) != kTagRoot ||
      WalkTag(out, 0, out.size(), 0, walk) != out.size()) {
    Fail("the output does not read back as one root tag");
  }
  CheckReadsBack(out);
#ifdef QVR_FUZZ_JSON
  // Its JSON form builds back to it. An output without a mesh holds no tag of version 2 and
  // reads as version 1, which it need not survive (a table ending in a bare header does not):
  // the input's JSON form, which describes its conversion, must build it then.
  const std::span<const std::uint8_t> dumped = walk.version2Tags ? std::span(out) : input;
  if (const char* problem = qvrfuzz::JsonRoundTripProblem(dumped, out, kFuzzLimits)) {
    // Nor need it read as version 1: a capsule whose name or node lay in a table the output
    // lacks is written as -1, which version 1 does not read. What builds must read, so the form
    // of such an output is refused; it must not build another file.
    const bool refused = std::strcmp(problem, "the JSON form of a file does not build") == 0;
    if (walk.version2Tags || !refused || OutputReadsAsVersion1(out)) {
      Fail(problem);
    }
  }
#endif
  // The converter's own outputs are version-2 files, which it must recognise and leave alone.
  if (!walk.version2Tags) {
    return;
  }
  CConsole console(CConsole::Mode::kCapture);
  StConversion again;
  try {
    again = ConvertImage("fuzz_reformat.qvr", out, console, kFuzzLimits);
  } catch (const std::exception&) {
    Fail("an output of the converter fails to load");
  }
  if (again.outcome != FileOutcome::kAlreadyFormatted) {
    Fail("an output of the converter is not recognised as already formatted");
  }
}

// A conversion depends on its input alone: not on where the heap puts things, nor on the order
// of any table keyed by address.
void CheckRepeatable(const std::uint8_t* data, std::size_t size, const StConversion& first,
                     const CConsole& firstConsole) {
  CConsole console(CConsole::Mode::kCapture);
  StConversion again;
  try {
    again = ConvertImage("fuzz.qvr", std::vector<std::uint8_t>(data, data + size), console,
                         kFuzzLimits);
  } catch (const std::exception&) {
    Fail("a file that converted once fails the second time");
  }
  if (again.outcome != first.outcome || again.output != first.output ||
      console.CapturedOut() != firstConsole.CapturedOut() ||
      console.CapturedErr() != firstConsole.CapturedErr()) {
    Fail("the same file converts differently the second time");
  }
}

#ifdef QVR_HEAP_HOOKS
// Each tag costs a few hundred bytes in the trees, however small it is in the file; and a
// version-2 link target may make up to a megabyte of zero vectors that no byte backs.
constexpr std::int64_t kHeapPerByte = 32;
constexpr std::int64_t kHeapAllowance = 2 << 20;

#endif

}  // namespace

// A file the converter leaves alone is read as version 2 by `qvr check`: hostile bytes there must
// fail saying where, like any other file's.
void CheckVersion2Input(const std::uint8_t* data, std::size_t size) {
  CConsole console(CConsole::Mode::kCapture);
  const StImageCheck check =
      CheckImage("fuzz.qvr", std::span<const std::uint8_t>(data, size), console, kFuzzLimits);
  if (check.failure == nullptr) {
    return;
  }
  try {
    std::rethrow_exception(check.failure);
  } catch (const std::exception& failure) {
    if (!FailureSaysWhere(failure)) {
      std::fprintf(stderr, "qvr fuzz target: %s\n", failure.what());
      Fail("a failure of a version-2 file does not say where it lies");
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef QVR_HEAP_HOOKS
  qvrfuzz::StartCountingHeap();
#endif
  CConsole console(CConsole::Mode::kCapture);
  StConversion result;
  try {
    result = ConvertImage("fuzz.qvr", std::vector<std::uint8_t>(data, data + size), console,
                          kFuzzLimits);
  } catch (const std::exception& failure) {
#ifdef QVR_HEAP_HOOKS
    qvrfuzz::StopCountingHeap();
#endif
    if (!FailureSaysWhere(failure)) {
      std::fprintf(stderr, "qvr fuzz target: %s\n", failure.what());
      Fail("a failure of the file does not say where it lies");
    }
    return 0;  // the file fails, as the driver reports it
  }
#ifdef QVR_HEAP_HOOKS
  // A file that converts or is left alone has memory in proportion to its input and output. (A
  // failed file may first build up to the output limit; the limits of the fuzzer watch that.)
  if (qvrfuzz::StopCountingHeap() >
      kHeapPerByte * static_cast<std::int64_t>(size + result.output.size()) + kHeapAllowance) {
    Fail("the heap outgrew the input and output");
  }
#endif
  if (result.outcome == FileOutcome::kConverted) {
    CheckOutput(std::span<const std::uint8_t>(data, size), result.output);
    CheckRepeatable(data, size, result, console);
  } else if (!result.output.empty()) {
    Fail("a file that was not converted has an output");
  } else {
    CheckVersion2Input(data, size);
  }
  return 0;
}
