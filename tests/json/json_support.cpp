/*
 * Converts between file bytes and JSON text wholly in memory, with one sink type collecting the
 * output of both directions. Dumping opens the bytes as a source and writes its JSON; building
 * parses the text into a document, then encodes that.
 */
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
  // Copies in place and never grows the vector, so the range must lie within bytes already
  // appended: offset 1 with two bytes replaces the second and third.
  std::copy(more.begin(), more.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string DumpText(const Bytes& file, bool entriesAsText) {
  const auto source = qvrjson::CJsonSource::Open("in.qvr", FileImage(file.begin(), file.end()));
  CBytesSink sink;
  qvrjson::WriteJson(*source, sink, entriesAsText);
  return std::string(sink.bytes.begin(), sink.bytes.end());
}

namespace {

// A text handed out in pieces of at most a few bytes, as a pipe might.
class CPieceSource final : public qvrjson::CJsonTextSource {
 public:
  // Keeps a reference, so the string must outlive the source.
  explicit CPieceSource(const std::string& text) : text_(text) {}
  std::size_t Read(std::span<char> buffer) override {
    // Twelve characters read into a large buffer come as 5, 5 and 2, then 0 at the end.
    const std::size_t count = std::min({buffer.size(), text_.size() - taken_, kPieceBytes});
    std::copy_n(text_.data() + taken_, count, buffer.data());
    taken_ += count;
    return count;
  }
  std::uint64_t Size() const override { return text_.size(); }

 private:
  static constexpr std::size_t kPieceBytes = 5;
  const std::string& text_;
  std::size_t taken_ = 0;
};

}  // namespace

Bytes BuildBytes(const std::string& json, bool direct, std::size_t window) {
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(json.data()),
                                           json.size());
  qvrjson::CQuietConsole quiet;
  CPieceSource source(json);
  // A window of 0 parses the span and leaves the piece source unread.
  auto document = window == 0 ? qvrjson::BuildDocument(text, quiet.Console(), {}, direct)
                              : qvrjson::BuildDocument(source, quiet.Console(), {}, direct, window);
  CBytesSink sink;
  EncodeClothToSink(document, sink, quiet.Console());
  return sink.bytes;
}

}  // namespace qvrtest
