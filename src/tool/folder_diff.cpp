#include "tool/folder_diff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "core/reason.h"
#include "format/visible_text.h"
#include "json/json_diff.h"
#include "platform/platform.h"
#include "tool/batch.h"
#include "tool/json_commands.h"
#include "tool/json_lines.h"

namespace {

enum class PairStatus : std::uint8_t { kEqual, kChanged, kOnlyInA, kOnlyInB, kUnreadable };
constexpr std::size_t kStatusCount = 5;

const char* StatusWord(PairStatus status) {
  switch (status) {
    case PairStatus::kEqual:
      return "equal";
    case PairStatus::kChanged:
      return "changed";
    case PairStatus::kOnlyInA:
      return "onlyInA";
    case PairStatus::kOnlyInB:
      return "onlyInB";
    case PairStatus::kUnreadable:
      break;
  }
  return "unreadable";
}

// One entry of the comparison: a file of one folder or of both, or a folder of one that could
// not be listed.
struct StPair {
  std::string relative;
  const StBatchFile* a = nullptr;
  const StBatchFile* b = nullptr;
};

// What comparing a pair found.
struct StPairResult {
  PairStatus status = PairStatus::kEqual;
  std::optional<StReason> failures[2];  // of side A and side B
  std::vector<qvrjson::StDifference> differences;
};

// A folder's cloth files, selected as a batch selects them; it writes nothing, and one side may
// hold none.
std::vector<StBatchFile> SideOf(const std::string& folder, bool recursive) {
  StSelection selection;
  selection.paths = {folder};
  selection.recursive = recursive;
  selection.withOutputs = false;
  selection.emptyFolderFails = false;
  return SelectFiles(selection);
}

// Paths below the two folders that the file system takes for one name have one key: the
// identity of the path taken below one folder (the current one) compares as the system compares
// names, exactly on Linux and in any case on Windows.
std::string PairKey(const std::string& relative) {
  return platform::PathIdentity(relative);
}

std::size_t SeparatorIn(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsPathSeparator(path[i])) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether a path below a folder comes before another as a walk of the folder takes them: a
// folder's own files by name, then each of its subfolders in name order, depth first; a
// subfolder's own path (ending in a separator) comes before what lies in it.
bool WalksBefore(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t endA = SeparatorIn(a);
    const std::size_t endB = SeparatorIn(b);
    const bool fileA = endA == std::string_view::npos;
    const bool fileB = endB == std::string_view::npos;
    if (fileA != fileB) {
      return fileA;  // a folder's own files come first
    }
    const std::string_view partA = a.substr(0, endA);
    const std::string_view partB = b.substr(0, endB);
    if (fileA || partA != partB) {
      return partA < partB;
    }
    a.remove_prefix(endA + 1);
    b.remove_prefix(endB + 1);
  }
}

// The entries of both sides, in the order a walk takes them. A file pairs with the one of the
// same path on the other side; a name that cannot be handled and a folder that cannot be listed
// pair with nothing.
std::vector<StPair> PairsOf(const std::vector<StBatchFile>& a, const std::vector<StBatchFile>& b) {
  std::map<std::string, std::size_t> filesOfB;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!b[i].failure.has_value()) {
      filesOfB.try_emplace(PairKey(b[i].relative), i);
    }
  }
  std::vector<bool> paired(b.size(), false);
  std::vector<StPair> pairs;
  pairs.reserve(a.size() + b.size());
  for (const StBatchFile& file : a) {
    StPair pair{file.relative, &file, nullptr};
    if (!file.failure.has_value()) {
      const auto found = filesOfB.find(PairKey(file.relative));
      if (found != filesOfB.end() && !paired[found->second]) {
        pair.b = &b[found->second];
        paired[found->second] = true;
      }
    }
    pairs.push_back(std::move(pair));
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!paired[i]) {
      pairs.push_back(StPair{b[i].relative, nullptr, &b[i]});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const StPair& first, const StPair& second) {
    return WalksBefore(first.relative, second.relative);
  });
  return pairs;
}

// Compares a pair as two files are compared; a file on one side only is not read.
StPairResult Compare(const StPair& pair, std::size_t valueLength) {
  StPairResult result;
  if (pair.a == nullptr || pair.b == nullptr) {
    const int side = pair.a != nullptr ? 0 : 1;
    const StBatchFile& file = side == 0 ? *pair.a : *pair.b;
    if (file.failure.has_value()) {
      result.status = PairStatus::kUnreadable;
      result.failures[side] = StReason{*file.failure};
    } else {
      result.status = side == 0 ? PairStatus::kOnlyInA : PairStatus::kOnlyInB;
    }
    return result;
  }
  const StBatchFile* files[2] = {pair.a, pair.b};
  FileImage images[2];
  for (int side = 0; side < 2; ++side) {
    if (const auto failure = ReadInputFile(files[side]->input, images[side])) {
      result.failures[side] = StReason{*failure};
    }
  }
  const bool bothRead = !result.failures[0].has_value() && !result.failures[1].has_value();
  std::unique_ptr<qvrjson::CJsonSource> sources[2];
  if (bothRead && std::ranges::equal(images[0], images[1])) {
    // The same bytes read the same way: one reading tells for both.
    images[1] = FileImage();
    StReason failure;
    if (SourceOf(files[0]->input, std::move(images[0]), failure) == nullptr) {
      result.failures[0] = failure;
      result.failures[1] = failure;
    }
  } else {
    for (int side = 0; side < 2; ++side) {
      if (result.failures[side].has_value()) {
        continue;
      }
      StReason failure;
      sources[side] = SourceOf(files[side]->input, std::move(images[side]), failure);
      if (sources[side] == nullptr) {
        result.failures[side] = failure;
      }
    }
  }
  if (result.failures[0].has_value() || result.failures[1].has_value()) {
    result.status = PairStatus::kUnreadable;
    return result;
  }
  if (sources[0] != nullptr) {
    result.differences = PairDifferences(*sources[0], *sources[1], valueLength);
  }
  result.status = result.differences.empty() ? PairStatus::kEqual : PairStatus::kChanged;
  return result;
}

// The entry as its line names it: its path below the folders, or the folder as named for a
// folder that could not be listed at all.
std::string ShownName(const StPair& pair, const StDiffOptions& options) {
  if (!pair.relative.empty()) {
    return pair.relative;
  }
  return pair.a != nullptr ? options.a : options.b;
}

// "3 differences: /meshes/0/meshName, …": the count as the diff of the two files counts them,
// and the first place.
std::string DifferencesSummary(const std::vector<qvrjson::StDifference>& differences) {
  std::uint64_t count = 0;
  for (const qvrjson::StDifference& difference : differences) {
    count += difference.more != 0 ? difference.more : 1;
  }
  const std::string& first = differences.front().pointer;
  return qvrjson::Thousands(count) + (count == 1 ? " difference: " : " differences: ") +
         VisibleText(first.empty() ? "/" : first) + (count == 1 ? "" : ", …");
}

// "changed  cape.qvr  (3 differences: /meshes/0/meshName, …)", "only in A  old.qvr",
// "unreadable in B  x.qvr: REASON"; nothing for an equal pair.
std::string PairText(const StPairResult& result, const std::string& name) {
  const std::string shown = VisibleText(name);
  switch (result.status) {
    case PairStatus::kEqual:
      return "";
    case PairStatus::kChanged:
      return "changed  " + shown + "  (" + DifferencesSummary(result.differences) + ")\n";
    case PairStatus::kOnlyInA:
      return "only in A  " + shown + "\n";
    case PairStatus::kOnlyInB:
      return "only in B  " + shown + "\n";
    case PairStatus::kUnreadable:
      break;
  }
  std::string text;
  for (int side = 0; side < 2; ++side) {
    if (result.failures[side].has_value()) {
      text += std::string("unreadable in ") + (side == 0 ? "A  " : "B  ") + shown + ": " +
              VisibleText(result.failures[side]->Text()) + "\n";
    }
  }
  return text;
}

// A difference as `qvr diff --json` of two files gives it: {"pointer", "a", "b"} (a side without
// the value has no member) or {"pointer", "more"}; a value cut short is its text as a string.
void WriteDifference(qvrjson::CJsonOut& out, const qvrjson::StDifference& difference) {
  out.BeginInlineObject();
  out.Key("pointer");
  out.String(difference.pointer);
  if (difference.more != 0) {
    out.Key("more");
    out.Unsigned(difference.more);
  } else {
    const std::pair<const char*, const std::optional<std::string>*> values[2] = {
        {"a", &difference.a}, {"b", &difference.b}};
    const bool cut[2] = {difference.aCut, difference.bCut};
    for (int side = 0; side < 2; ++side) {
      if (values[side].second->has_value()) {
        out.Key(values[side].first);
        if (cut[side]) {
          out.String(**values[side].second);
        } else {
          out.Raw(**values[side].second);
        }
      }
    }
  }
  out.EndObject();
}

// {"file", "status", "a", "b", "differences", "failureA", "failureB"}: the paths of each side
// (null where it has none), the differences of a pair that reads (null otherwise), and why a
// side could not be read.
std::string PairJson(const StPair& pair, const StPairResult& result, const std::string& name) {
  CJsonLine line;
  line.Key("file").Text(name);
  line.Key("status").Out().String(StatusWord(result.status));
  const StBatchFile* files[2] = {pair.a, pair.b};
  for (int side = 0; side < 2; ++side) {
    line.Key(side == 0 ? "a" : "b");
    if (files[side] != nullptr) {
      line.Text(files[side]->input);
    } else {
      line.Out().Null();
    }
  }
  line.Key("differences");
  if (result.status == PairStatus::kEqual || result.status == PairStatus::kChanged) {
    const std::vector<qvrjson::StDifference>& differences = result.differences;
    line.Out().List(differences.size(), qvrjson::CJsonOut::ListOf::kEntries,
                    [&differences](qvrjson::CJsonOut& out, std::uint64_t i) {
                      WriteDifference(out, differences[static_cast<std::size_t>(i)]);
                    });
  } else {
    line.Out().Null();
  }
  WriteFailure(line.Key("failureA"), result.failures[0]);
  WriteFailure(line.Key("failureB"), result.failures[1]);
  return line.Take();
}

// "412 files: 398 equal, 11 changed, 2 only in A, 1 only in B, 0 unreadable", or its JSON.
std::string SummaryOf(const std::array<std::uint64_t, kStatusCount>& counts, bool json) {
  auto count = [&](PairStatus status) { return counts[static_cast<std::size_t>(status)]; };
  std::uint64_t files = 0;
  for (const std::uint64_t each : counts) {
    files += each;
  }
  if (json) {
    return SummaryLine({{"files", files},
                        {"equal", count(PairStatus::kEqual)},
                        {"changed", count(PairStatus::kChanged)},
                        {"onlyInA", count(PairStatus::kOnlyInA)},
                        {"onlyInB", count(PairStatus::kOnlyInB)},
                        {"unreadable", count(PairStatus::kUnreadable)}});
  }
  return std::to_string(files) + (files == 1 ? " file: " : " files: ") +
         std::to_string(count(PairStatus::kEqual)) + " equal, " +
         std::to_string(count(PairStatus::kChanged)) + " changed, " +
         std::to_string(count(PairStatus::kOnlyInA)) + " only in A, " +
         std::to_string(count(PairStatus::kOnlyInB)) + " only in B, " +
         std::to_string(count(PairStatus::kUnreadable)) + " unreadable\n";
}

}  // namespace

int RunFolderDiff(const StDiffOptions& options, CConsole& console) {
  const std::vector<StBatchFile> sideA = SideOf(options.a, options.recursive);
  const std::vector<StBatchFile> sideB = SideOf(options.b, options.recursive);
  const std::vector<StPair> pairs = PairsOf(sideA, sideB);
  // A pair holds both its files at once; the batch holds no more of them than its budget.
  std::vector<std::uint64_t> weights;
  weights.reserve(pairs.size());
  for (const StPair& pair : pairs) {
    const bool read = pair.a != nullptr && pair.b != nullptr;
    weights.push_back(read ? platform::StatusOf(pair.a->input).bytes +
                                 platform::StatusOf(pair.b->input).bytes
                           : 0);
  }
  // Each pair's status, written by its worker before its result is handed out.
  std::vector<PairStatus> statuses(pairs.size());
  std::array<std::uint64_t, kStatusCount> counts{};
  const std::size_t valueLength = options.json ? kDiffJsonValueLength : kDiffTextValueLength;
  RunInOrder(
      pairs.size(), options.jobs,
      [&](std::size_t item) {
        const StPair& pair = pairs[item];
        const StPairResult found = Compare(pair, valueLength);
        statuses[item] = found.status;
        const std::string name = ShownName(pair, options);
        StFileResult result;
        result.lines.Out(options.json ? PairJson(pair, found, name) : PairText(found, name));
        return result;
      },
      [&](std::size_t item, StFileResult& result) {
        ++counts[static_cast<std::size_t>(statuses[item])];
        if (!result.lines.CapturedOut().empty()) {
          result.lines.ReplayTo(console);
          console.Flush();
        }
      },
      [](std::size_t) {}, weights, BatchInputBudget());
  console.Out(SummaryOf(counts, options.json));
  if (counts[static_cast<std::size_t>(PairStatus::kUnreadable)] != 0) {
    return 2;
  }
  return counts[static_cast<std::size_t>(PairStatus::kEqual)] == pairs.size() ? 0 : 1;
}
