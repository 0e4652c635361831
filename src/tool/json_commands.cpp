#include "tool/json_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/cloth_writer.h"
#include "app/conversion.h"
#include "core/reason.h"
#include "format/visible_text.h"
#include "json/json_build.h"
#include "json/json_diff.h"
#include "json/json_dump.h"
#include "json/json_source.h"
#include "platform/platform.h"
#include "tool/commands.h"

namespace {

// The document as console text, a piece at a time.
class CConsoleSink final : public COutputSink {
 public:
  explicit CConsoleSink(CConsole& console) : console_(console) {}
  void Append(std::span<const std::uint8_t> bytes) override {
    console_.Out(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void Overwrite(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) override {}

 private:
  CConsole& console_;
};

// A JSON file's text as the build reads it; a failure to read leaves as a CReadFailure.
class CReadFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CFileText final : public qvrjson::CJsonTextSource {
 public:
  explicit CFileText(platform::CInputFile& file) : file_(file) {}
  std::size_t Read(std::span<char> buffer) override {
    std::string failure;
    const std::optional<std::size_t> count = file_.Read(buffer, failure);
    if (!count.has_value()) {
      throw CReadFailure(failure);
    }
    return *count;
  }
  std::uint64_t Size() const override { return file_.Size(); }

 private:
  platform::CInputFile& file_;
};

// Whether the line that says where an output went is written, asked while the output is open:
// not when the output is standard output itself (-o /dev/stdout, a FIFO that standard output
// goes to), whose bytes the line would join. The output then comes as it does without -o, with
// nothing beside it; its failures are still told on standard error.
bool SaysWhereItWent(const CAtomicFileSink& sink) {
  return !sink.WritesInto(stdout);
}

int RefuseToReplace(const std::string& input, CConsole& console) {
  console.Err("qvr: -o names the input " + VisibleText(input) + ", which is never written\n");
  return kUsageError;
}

// A file's JSON source, or its failure worded for users.
std::unique_ptr<qvrjson::CJsonSource> OpenSource(const std::string& path, std::string& failure) {
  FileImage image;
  if (const auto why = ReadInputFile(path, image)) {
    failure = *why;
    return nullptr;
  }
  StReason reason;
  std::unique_ptr<qvrjson::CJsonSource> source = SourceOf(path, std::move(image), reason);
  if (source == nullptr) {
    failure = reason.Text();
  }
  return source;
}

// A difference's value in the diff's JSON: the value itself, or its cut text as a string.
nlohmann::ordered_json ValueJson(const std::string& text, bool cut) {
  if (!cut) {
    try {
      return nlohmann::ordered_json::parse(text);
    } catch (const std::exception&) {
      // Every value the form writes parses; its text stands in for it all the same.
    }
  }
  return text;
}

}  // namespace

std::unique_ptr<qvrjson::CJsonSource> SourceOf(const std::string& path, FileImage image,
                                               StReason& failure) {
  try {
    return qvrjson::CJsonSource::Open(path, std::move(image));
  } catch (...) {
    failure = ReasonFor(std::current_exception());
    return nullptr;
  }
}

std::vector<qvrjson::StDifference> PairDifferences(const qvrjson::CJsonSource& a,
                                                   const qvrjson::CJsonSource& b,
                                                   std::size_t valueLength) {
  if (std::ranges::equal(a.Image(), b.Image())) {
    return {};
  }
  return qvrjson::Differences(a, b, valueLength);
}

std::string OutputFileProblem(const std::string& path) {
  if (path.empty()) {
    return "needs the name of a file, not an empty one";
  }
  if (platform::StatusOf(path).kind == platform::PathKind::kFolder) {
    return "names " + VisibleText(path) + ", which is a folder";
  }
  return "";
}

int RunDump(const std::string& path, const std::optional<std::string>& output, CConsole& console) {
  if (output.has_value() && platform::SameFile(path, *output)) {
    return RefuseToReplace(path, console);
  }
  std::string failure;
  const std::unique_ptr<qvrjson::CJsonSource> source = OpenSource(path, failure);
  if (source == nullptr) {
    console.Err("qvr: " + VisibleText(path) + ": " + VisibleText(failure) + "\n");
    return 1;
  }
  if (!output.has_value()) {
    console.Flush();
    platform::WriteStreamAsBinary(stdout);
    CConsoleSink sink(console);
    qvrjson::WriteJson(*source, sink);
    console.Flush();
    if (std::ferror(stdout) != 0) {
      console.Err("qvr: cannot write the standard output\n");
      return 1;
    }
    return 0;
  }
  CAtomicFileSink sink(*output, false, EStreamTarget::kWriteThrough);
  qvrjson::WriteJson(*source, sink);
  const bool sayWhere = SaysWhereItWent(sink);
  if (const auto why = sink.Commit()) {
    console.Err("qvr: " + VisibleText(*why) + "\n");
    return 1;
  }
  if (sayWhere) {
    console.Out("dumped " + VisibleText(path) + " -> " + VisibleText(*output) + "\n");
  }
  return 0;
}

int RunBuild(const std::string& path, const std::string& output, CConsole& console) {
  if (platform::SameFile(path, output)) {
    return RefuseToReplace(path, console);
  }
  platform::CInputFile file;
  if (const auto why = OpenInputFile(path, file)) {
    console.Err("qvr: " + VisibleText(path) + ": " + VisibleText(*why) + "\n");
    return 1;
  }
  // The text is read a window at a time as it is built, so that a large document costs its
  // records and not its size. The document is whole before the first byte is written; a failure
  // leaves nothing behind.
  CFileText json(file);
  CAtomicFileSink sink(output, false, EStreamTarget::kWriteWhenComplete);
  try {
    qvrjson::BuildToSink(json, sink);
  } catch (const CReadFailure& failure) {
    console.Err("qvr: " + VisibleText(path) + ": cannot be read: " + VisibleText(failure.what()) +
                "\n");
    return 1;
  } catch (const qvrjson::CJsonError& error) {
    console.Err("qvr: " + VisibleText(path) + ": " + VisibleText(error.Text()) + "\n");
    return 1;
  } catch (...) {
    console.Err("qvr: cannot build " + VisibleText(output) + ": " +
                VisibleText(ReasonFor(std::current_exception()).Text()) + "\n");
    return 1;
  }
  const bool sayWhere = SaysWhereItWent(sink);
  if (const auto why = sink.Commit()) {
    console.Err("qvr: " + VisibleText(*why) + "\n");
    return 1;
  }
  if (sayWhere) {
    console.Out("built " + VisibleText(path) + " -> " + VisibleText(output) + "\n");
  }
  return 0;
}

int RunDiff(const std::string& a, const std::string& b, bool json, CConsole& console) {
  constexpr int kTrouble = 2;
  std::unique_ptr<qvrjson::CJsonSource> sources[2];
  const std::string* paths[2] = {&a, &b};
  for (int side = 0; side < 2; ++side) {
    std::string failure;
    sources[side] = OpenSource(*paths[side], failure);
    if (sources[side] == nullptr) {
      console.Err("qvr: " + VisibleText(*paths[side]) + ": " + VisibleText(failure) + "\n");
      return kTrouble;
    }
  }
  // Values on a line are cut short; in JSON they may be longer.
  const std::vector<qvrjson::StDifference> differences = PairDifferences(
      *sources[0], *sources[1], json ? kDiffJsonValueLength : kDiffTextValueLength);
  if (!json) {
    console.Out(qvrjson::DifferencesText(differences));
    return differences.empty() ? 0 : 1;
  }
  nlohmann::ordered_json out;
  out["a"] = a;
  out["b"] = b;
  out["equal"] = differences.empty();
  out["differences"] = nlohmann::ordered_json::array();
  for (const qvrjson::StDifference& difference : differences) {
    nlohmann::ordered_json item;
    item["pointer"] = difference.pointer;
    if (difference.more != 0) {
      item["more"] = difference.more;
    } else {
      if (difference.a.has_value()) {
        item["a"] = ValueJson(*difference.a, difference.aCut);
      }
      if (difference.b.has_value()) {
        item["b"] = ValueJson(*difference.b, difference.bCut);
      }
    }
    out["differences"].push_back(std::move(item));
  }
  console.Out(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return differences.empty() ? 0 : 1;
}
