#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "encoding/output_sink.h"
#include "support/tag_builder.h"

// Test support for the JSON form: a file's dump as text, and the file a document builds.
namespace qvrtest {

// Keeps what it is given, overwrites included.
class CBytesSink final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override;
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  Bytes bytes;
};

// The JSON form of a file of either version; failures leave as exceptions. `entriesAsText`
// false: the long lists written value by value.
std::string DumpText(const Bytes& file, bool entriesAsText = true);
// The file a JSON document builds; qvrjson::CJsonError and the encoder's failures leave as
// exceptions. `direct`: the long lists read straight from the text, else all by the reader.
// `window`: the text read from a source a window of that many bytes at a time, in pieces of a
// few bytes (0: the text given whole).
Bytes BuildBytes(const std::string& json, bool direct = true, std::size_t window = 0);

}  // namespace qvrtest
