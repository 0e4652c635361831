/*
 * Turns the outcome of reading, building or comparing cloth files into plain result structs, with
 * the output itself going to the caller's sink. A dump or a comparison first opens its input as a
 * JSON source, and a failure there becomes text in the result. A build runs straight from the JSON
 * text into the sink and records where an error lies. For a single tag, the text passes through a
 * sink that forwards its start alone but measures it whole.
 */
#include "web/page_json.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/reason.h"
#include "json/json_build.h"
#include "json/json_diff.h"
#include "json/json_dump.h"
#include "json/json_source.h"
#include "json/json_writer.h"

namespace {

// Passes on the first bytes of a text that is only appended, and counts the rest.
class CFirstBytesSink final : public COutputSink {
 public:
  CFirstBytesSink(COutputSink& next, std::uint64_t limit) : next_(next), limit_(limit) {}

  void Append(std::span<const std::uint8_t> bytes) override {
    // The guard also keeps the unsigned `limit_ - size_` from wrapping once the limit is passed.
    // With a limit of 10 and 8 bytes seen, an append of 5 passes on 2 and leaves the size at 13.
    if (size_ < limit_) {
      next_.Append(bytes.first(
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit_ - size_))));
    }
    size_ += bytes.size();
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (offset + bytes.size() <= limit_) {
      next_.Overwrite(offset, bytes);
    }
  }
  std::uint64_t Size() const { return size_; }

 private:
  COutputSink& next_;
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
};

// The name with its last extension (as `from` gives it, in any case) replaced by `to`.
std::string WithExtension(const std::string& fileName, const std::string& from,
                          const std::string& to) {
  // Strictly longer, so a name that is nothing but the extension keeps it: ".qvr" becomes
  // ".qvr.json".
  if (fileName.size() > from.size()) {
    std::string ending = fileName.substr(fileName.size() - from.size());
    for (char& c : ending) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // Only the copied ending was lowered, so the stem keeps its case: "Cape.QVR" gives
    // "Cape.json".
    if (ending == from) {
      return fileName.substr(0, fileName.size() - from.size()) + to;
    }
  }
  return fileName + to;
}

}  // namespace

std::string JsonNameFor(const std::string& fileName) {
  return WithExtension(fileName, ".qvr", ".json");
}

std::string BuiltNameFor(const std::string& fileName) {
  return WithExtension(fileName, ".json", ".qvr");
}

StPageJson DumpForPage(const std::string& fileName, FileImage image, COutputSink& sink,
                       const StLimits& limits) {
  StPageJson result;
  result.outputName = JsonNameFor(fileName);
  std::unique_ptr<qvrjson::CJsonSource> source;
  try {
    source = qvrjson::CJsonSource::Open(fileName, std::move(image), limits);
  } catch (...) {
    result.reason = ReasonFor(std::current_exception()).Text();
    return result;
  }
  // Outside the try: an exception thrown while writing goes to the caller and does not become a
  // reason.
  qvrjson::WriteJson(*source, sink);
  result.written = true;
  return result;
}

StPageJson BuildForPage(const std::string& fileName, const FileImage& json, COutputSink& sink,
                        const StLimits& limits) {
  StPageJson result;
  result.outputName = BuiltNameFor(fileName);
  try {
    qvrjson::BuildToSink(json, sink, limits);
    result.written = true;
  } catch (const qvrjson::CJsonError& error) {
    result.reason = error.Text();
    // A result carries either a line and column or a pointer, never both.
    if (error.line.has_value()) {
      result.line = error.line;
      result.column = error.column;
    } else {
      result.pointer = error.pointer;
    }
  } catch (...) {
    result.reason = ReasonFor(std::current_exception()).Text();
  }
  return result;
}

StPageDiff DiffForPage(const std::string& nameA, FileImage a, const std::string& nameB, FileImage b,
                       const StLimits& limits) {
  StPageDiff result;
  std::unique_ptr<qvrjson::CJsonSource> sources[2];
  const std::string* names[2] = {&nameA, &nameB};
  FileImage* images[2] = {&a, &b};
  for (int side = 0; side < 2; ++side) {
    try {
      // A is opened first, so when neither file reads, the failure names A and B is not tried.
      sources[side] = qvrjson::CJsonSource::Open(*names[side], std::move(*images[side]), limits);
    } catch (...) {
      result.failure = *names[side] + ": " + ReasonFor(std::current_exception()).Text();
      return result;
    }
  }
  // Values cut as qvr diff cuts them on its lines.
  constexpr std::size_t kValueLength = 80;
  for (const qvrjson::StDifference& difference :
       qvrjson::Differences(*sources[0], *sources[1], kValueLength)) {
    std::string line = qvrjson::DifferencesText({difference});
    // Takes off the line end; the text of one difference must not be empty here.
    line.pop_back();
    result.differences.push_back(
        StPageDifference{difference.pointer, std::move(line), difference.more != 0});
  }
  return result;
}

StPageTagJson TagJsonForPage(const qvrjson::CJsonSource& source, std::uint64_t offset,
                             COutputSink& sink, std::uint64_t limitBytes) {
  StPageTagJson result;
  CFirstBytesSink first(sink, limitBytes);
  qvrjson::CJsonTextWriter writer(first);
  result.found = qvrjson::DescribeTagAt(source, offset, writer);
  // Finished before the size is read, so that anything it still writes is counted.
  writer.Finish();
  result.bytes = first.Size();
  // A text of exactly `limitBytes` is whole, not cut.
  result.cut = first.Size() > limitBytes;
  return result;
}
