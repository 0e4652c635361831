/*
 * Dumps a file to JSON in memory, builds that text back into a document, encodes it and compares
 * the result with the expected bytes. The dump is made once and feeds both builds, so a difference
 * between the two comes from how the text is read. The first step that fails picks the message
 * returned.
 */
#include "json_round_trip.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "encoding/output_sink.h"
#include "json/json_build.h"
#include "json/json_dump.h"
#include "json/json_source.h"
#include "writer/document_encoding.h"

namespace qvrfuzz {

namespace {

// Keeps what it is given, overwrites included.
class CKeptBytes final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> more) override {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> more) override {
    // Patches bytes already appended. The copy does not grow the vector, so the offset and length
    // must lie within what it holds.
    std::copy(more.begin(), more.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

const char* JsonRoundTripProblem(std::span<const std::uint8_t> file,
                                 std::span<const std::uint8_t> expected, const StLimits& limits) {
  CKeptBytes json;
  try {
    const auto source =
        qvrjson::CJsonSource::Open("fuzz.qvr", FileImage(file.begin(), file.end()), limits);
    qvrjson::WriteJson(*source, json);
  } catch (const std::exception&) {
    return "a file that reads has no JSON form";
  }
  // Both ways of reading the lists.
  for (const bool direct : {true, false}) {
    qvrjson::CQuietConsole quiet;
    CKeptBytes built;
    try {
      EncodeClothToSink(qvrjson::BuildDocument(json.bytes, quiet.Console(), limits, direct), built,
                        quiet.Console());
    } catch (const qvrjson::CJsonError& error) {
      std::fprintf(stderr, "%s\n", error.Text().c_str());
      return "the JSON form of a file does not build";
    } catch (const std::exception&) {
      return "the JSON form of a file fails to encode";
    }
    // Given both ends, the comparison covers the lengths too, so a build that stops short or runs
    // on counts as different.
    if (!std::equal(built.bytes.begin(), built.bytes.end(), expected.begin(), expected.end())) {
      return "the JSON form of a file builds to other bytes";
    }
  }
  return nullptr;
}

}  // namespace qvrfuzz
