#include "json/json_support.h"

#include <algorithm>

#include "json/json_build.h"
#include "json/json_dump.h"
#include "json/json_source.h"
#include "writer/document_encoding.h"

namespace qvrtest {

void CBytesSink::Append(std::span<const std::uint8_t> more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

void CBytesSink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> more) {
  std::copy(more.begin(), more.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string DumpText(const Bytes& file, bool entriesAsText) {
  const auto source = qvrjson::CJsonSource::Open("in.qvr", FileImage(file.begin(), file.end()));
  CBytesSink sink;
  qvrjson::WriteJson(*source, sink, entriesAsText);
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

Bytes BuildBytes(const std::string& json, bool direct) {
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(json.data()),
                                           json.size());
  qvrjson::CQuietConsole quiet;
  auto document = qvrjson::BuildDocument(text, quiet.Console(), {}, direct);
  CBytesSink sink;
  EncodeClothToSink(document, sink, quiet.Console());
  return sink.bytes;
}

}  // namespace qvrtest
