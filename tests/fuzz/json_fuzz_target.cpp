// One build of an arbitrary text as a document of the JSON form, in memory, with its long lists
// read straight from the text, again all by nlohmann-json's reader, and again a small window of
// the text at a time; and, where the text is JSON, its document given as events by another
// producer, value by value and with its lists of numbers as rows. A document that does not
// describe a file is a clean failure (a CJsonError, or the encoder's output limit) and a fine
// result. Anything else aborts: a sanitizer finding, another failure, the two readings differing
// (in what they build, or in how a document fails), a built file that does not read back as
// version 2 into records that encode to its bytes, or whose JSON form does not build back to it,
// the two producers' events ending differently, or (under the sanitizers) a heap out of
// proportion to the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/check.h"
#include "encoding/output_sink.h"
#include "format/checked.h"
#include "heap_count.h"
#include "json/json_build.h"
#include "json/json_source.h"
#include "json_events.h"
#include "json_round_trip.h"
#include "writer/document_encoding.h"

namespace {

constexpr StLimits kFuzzLimits{.maxOutputBytes = 1u << 20};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "qvr json fuzz target: %s\n", what);
  std::abort();
}

class CKeptBytes final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> more) override {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> more) override {
    for (std::size_t i = 0; i < more.size(); ++i) {
      bytes[static_cast<std::size_t>(offset) + i] = more[i];
    }
  }
  std::vector<std::uint8_t> bytes;
};

// How one reading ended.
struct StOutcome {
  std::optional<std::vector<std::uint8_t>> built;
  bool syntax = false;  // a syntax error: its place depends on the reading
  std::string failure;
};

// The text in pieces of a few bytes, as a pipe might give it.
class CPieces final : public qvrjson::CJsonTextSource {
 public:
  explicit CPieces(std::span<const std::uint8_t> text) : text_(text) {}
  std::size_t Read(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), text_.size() - taken_, std::size_t{7}});
    std::memcpy(buffer.data(), text_.data() + taken_, count);
    taken_ += count;
    return count;
  }
  std::uint64_t Size() const override { return text_.size(); }

 private:
  std::span<const std::uint8_t> text_;
  std::size_t taken_ = 0;
};

// How a build ends: the file, or how it fails.
template <typename Build>
StOutcome Outcome(Build build) {
  StOutcome outcome;
  qvrjson::CQuietConsole quiet;
  CKeptBytes sink;
  try {
    build(quiet.Console(), sink);
    outcome.built = std::move(sink.bytes);
  } catch (const qvrjson::CJsonError& error) {
    outcome.syntax = error.line.has_value();
    outcome.failure = error.Text();
  } catch (const CFormatError& error) {
    // The document asks for more than a file holds, or nests deeper than one may.
    if (error.kind != CFormatError::Kind::kLimit) {
      std::fprintf(stderr, "%s\n", error.what());
      Fail("a document fails to encode for another reason than a limit");
    }
    outcome.failure = error.what();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Fail("a document fails without saying where");
  }
  return outcome;
}

// `window`: read from a source that many bytes at a time (0: the text whole).
StOutcome Build(std::span<const std::uint8_t> text, bool direct, std::size_t window = 0) {
  return Outcome([&](CConsole& console, CKeptBytes& sink) {
    CPieces pieces(text);
    EncodeClothToSink(
        window == 0 ? qvrjson::BuildDocument(text, console, kFuzzLimits, direct)
                    : qvrjson::BuildDocument(pieces, console, kFuzzLimits, direct, window),
        sink, console);
  });
}

// The document given as events: value by value, or with its lists of numbers as rows.
StOutcome BuildFromEvents(const nlohmann::ordered_json& document, bool rows) {
  return Outcome([&](CConsole& console, CKeptBytes& sink) {
    qvrjson::CJsonEventBuilder events(console, kFuzzLimits);
    qvrfuzz::CEventProducer producer(events, rows);
    producer.Give(document);
    EncodeClothToSink(events.Finish(), sink, console);
  });
}

// Two builds that must end alike: the same file, or the same failure (a syntax error's place
// depends on the reading).
void RequireAlike(const StOutcome& one, const StOutcome& other, const char* what) {
  if (one.built.has_value() != other.built.has_value()) {
    std::fprintf(stderr, "%s | %s\n", one.failure.c_str(), other.failure.c_str());
    Fail(what);
  }
  if (!one.built.has_value()) {
    if (one.syntax != other.syntax || (!one.syntax && one.failure != other.failure)) {
      std::fprintf(stderr, "%s | %s\n", one.failure.c_str(), other.failure.c_str());
      Fail(what);
    }
  } else if (*one.built != *other.built) {
    Fail(what);
  }
}

#ifdef QVR_HEAP_HOOKS
// The records a document builds take some times its text (a short entry stands for a wider one
// and lists double as they grow), and the output up to its limit.
constexpr std::int64_t kHeapPerByte = 64;
constexpr std::int64_t kHeapAllowance = 4 << 20;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> text(data, size);
#ifdef QVR_HEAP_HOOKS
  qvrfuzz::StartCountingHeap();
#endif
  const StOutcome direct = Build(text, true);
#ifdef QVR_HEAP_HOOKS
  if (qvrfuzz::StopCountingHeap() > kHeapPerByte * static_cast<std::int64_t>(size) +
                                        kHeapAllowance +
                                        static_cast<std::int64_t>(kFuzzLimits.maxOutputBytes)) {
    Fail("the heap outgrew the text");
  }
#endif
  // A window of a size the text chooses, so that its ends fall everywhere.
  const StOutcome others[] = {Build(text, false), Build(text, true, 16 + size % 61)};
  for (const StOutcome& other : others) {
    RequireAlike(direct, other, "two readings of a document end differently");
  }
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!document.is_discarded()) {
    RequireAlike(BuildFromEvents(document, false), BuildFromEvents(document, true),
                 "a document's lists given whole as rows and value by value end differently");
  }
  if (!direct.built.has_value()) {
    return 0;
  }
  // What it builds reads back into records that encode to it, and its JSON form builds it.
  CConsole console(CConsole::Mode::kCapture);
  try {
    if (ReadVersion2Image("built.qvr", *direct.built, console, kFuzzLimits)
            .differenceOffset.has_value()) {
      Fail("a built file reads back into records that encode to other bytes");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Fail("a built file does not read back as version 2");
  }
  if (const char* problem = qvrfuzz::JsonRoundTripProblem(*direct.built, kFuzzLimits)) {
    Fail(problem);
  }
  return 0;
}
