// qvr diff of two folders: pairs of folders with their lines, their JSON objects and their exit
// statuses.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/qvr_run.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/scratch.h"
#include "support/tag_builder.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// A folder's files by their paths below it ('/' between names).
using Folder = std::map<std::string, Bytes>;

// The strings make up the file's only table, so text number i is what a difference names as
// /strings/i. Two such files that differ in one text therefore give exactly one predictable
// pointer.
Bytes Strings(std::vector<std::string> texts) {
  return BuildFile(Root({StrTbl(texts)}));
}

// Keeps the first `length` bytes, as of a file broken off there. `length` must not exceed the size
// of `bytes`, because the end iterator would then lie outside the vector.
Bytes Cut(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Each file of a folder as the converter writes it, under its own name.
Folder Converted(const Folder& folder) {
  Folder converted;
  for (const auto& [name, bytes] : folder) {
    converted[name] = Convert(bytes).output;
  }
  return converted;
}

// One pair of folders with what both forms of the output must show. `lines` names the pairs that
// are not equal and ends in the totals, while `statuses` has an entry for every file, equal ones
// included. Its size is therefore also the expected file count, and the JSON summary is checked
// against counts taken from it.
struct DiffCase {
  const char* name;
  Folder a;
  Folder b;
  std::vector<std::string> arguments;
  std::string lines;  // with '%' for the system's separator between names
  // Each file's "file" and "status" in the JSON, in order.
  std::vector<std::pair<std::string, std::string>> statuses;
  // The exit status: 0 when every pair is equal or there are no files, 1 when a file changed or
  // stands on one side only, 2 as soon as one file is unreadable.
  int status;
};

std::vector<DiffCase> Cases() {
  const Bytes sample = SampleFile();
  // The map iterates as cape.qvr, sub/deep.qvr, tables.qvr, but the expected order is cape.qvr,
  // tables.qvr, sub/deep.qvr. A case's `statuses` must therefore be written in the order of the
  // walk and not copied from the order of the map.
  const Folder mixed = {{"cape.qvr", sample},
                        {"tables.qvr", Strings({"a", "b"})},
                        {"sub/deep.qvr", Strings({"c"})}};
  // A changed file's line counts all its differences but names only the first: {"a"} against {"a",
  // "b", "c"} differs at /strings/1 and /strings/2, which gives "2 differences: /strings/1, …". A
  // file unreadable on both sides has two lines but counts once, so the unreadable case has four
  // file lines and a total of 3 files.
  return {
      {"equal", {{"cape.qvr", sample}}, {{"cape.qvr", sample}}, {},
       "1 file: 1 equal, 0 changed, 0 only in A, 0 only in B, 0 unreadable\n",
       {{"cape.qvr", "equal"}}, 0},
      // A file with no mesh converts to an output that still reads as version 1.
      {"against its conversion", mixed, Converted(mixed), {"-r"},
       "3 files: 3 equal, 0 changed, 0 only in A, 0 only in B, 0 unreadable\n",
       {{"cape.qvr", "equal"}, {"tables.qvr", "equal"}, {"sub%deep.qvr", "equal"}}, 0},
      {"one changed",
       {{"one.qvr", Strings({"a", "b"})}, {"two.qvr", Strings({"a"})}, {"same.qvr", sample}},
       {{"one.qvr", Strings({"a", "c"})}, {"two.qvr", Strings({"a", "b", "c"})},
        {"same.qvr", Convert(sample).output}},
       {},
       "changed  one.qvr  (1 difference: /strings/1)\n"
       "changed  two.qvr  (2 differences: /strings/1, …)\n"
       "3 files: 1 equal, 2 changed, 0 only in A, 0 only in B, 0 unreadable\n",
       {{"one.qvr", "changed"}, {"same.qvr", "equal"}, {"two.qvr", "changed"}}, 1},
      // cape_reformat.qvr is a name of its own.
      {"one on each side only",
       {{"cape.qvr", sample}, {"old.qvr", sample}},
       {{"cape_reformat.qvr", sample}, {"new.qvr", sample}},
       {},
       "only in A  cape.qvr\nonly in B  cape_reformat.qvr\nonly in B  new.qvr\n"
       "only in A  old.qvr\n"
       "4 files: 0 equal, 0 changed, 2 only in A, 2 only in B, 0 unreadable\n",
       {{"cape.qvr", "onlyInA"},
        {"cape_reformat.qvr", "onlyInB"},
        {"new.qvr", "onlyInB"},
        {"old.qvr", "onlyInA"}},
       1},
      // 2 wins over 1; the same unreadable bytes on both sides are unreadable in both.
      {"unreadable",
       {{"cut.qvr", Cut(sample, 700)}, {"text.qvr", Bytes{'h', 'i'}}, {"x.qvr", sample}},
       {{"cut.qvr", sample}, {"text.qvr", Bytes{'h', 'i'}}},
       {},
       "unreadable in A  cut.qvr: file ends inside a SimMesh_Skin tag at offset 604\n"
       "unreadable in A  text.qvr: not a cloth file: it does not begin with a root tag\n"
       "unreadable in B  text.qvr: not a cloth file: it does not begin with a root tag\n"
       "only in A  x.qvr\n"
       "3 files: 0 equal, 0 changed, 1 only in A, 0 only in B, 2 unreadable\n",
       {{"cut.qvr", "unreadable"}, {"text.qvr", "unreadable"}, {"x.qvr", "onlyInA"}}, 2},
      // A folder's own files come first, then its subfolders, as a walk takes them.
      {"subfolder with -r",
       {{"z.qvr", sample}, {"sub/a.qvr", Strings({"a"})}, {"sub/deeper/b.qvr", sample}},
       {{"z.qvr", sample}, {"sub/a.qvr", Strings({"b"})}},
       {"-r"},
       "changed  sub%a.qvr  (1 difference: /strings/0)\n"
       "only in A  sub%deeper%b.qvr\n"
       "3 files: 1 equal, 1 changed, 1 only in A, 0 only in B, 0 unreadable\n",
       {{"z.qvr", "equal"}, {"sub%a.qvr", "changed"}, {"sub%deeper%b.qvr", "onlyInA"}}, 1},
      {"subfolder without -r",
       {{"z.qvr", sample}, {"sub/a.qvr", Strings({"a"})}, {"sub/deeper/b.qvr", sample}},
       {{"z.qvr", sample}, {"sub/a.qvr", Strings({"b"})}},
       {},
       "1 file: 1 equal, 0 changed, 0 only in A, 0 only in B, 0 unreadable\n",
       {{"z.qvr", "equal"}}, 0},
      {"empty folders", {}, {}, {},
       "0 files: 0 equal, 0 changed, 0 only in A, 0 only in B, 0 unreadable\n", {}, 0},
  // Names pair as the file system compares them; the extension in any case.
#ifdef _WIN32
      {"names in another case", {{"Cape.qvr", sample}}, {{"cape.QVR", sample}}, {},
       "1 file: 1 equal, 0 changed, 0 only in A, 0 only in B, 0 unreadable\n",
       {{"Cape.qvr", "equal"}}, 0},
#else
      {"names in another case", {{"Cape.qvr", sample}}, {{"cape.QVR", sample}}, {},
       "only in A  Cape.qvr\nonly in B  cape.QVR\n"
       "2 files: 0 equal, 0 changed, 1 only in A, 1 only in B, 0 unreadable\n",
       {{"Cape.qvr", "onlyInA"}, {"cape.QVR", "onlyInB"}}, 1},
#endif
  };
}

std::string SystemSeparators(std::string text) {
  // Each separator is one character long, like the '%' it replaces, so the search can go on at the
  // next position. Every '%' is replaced, so an expected text cannot contain one that is meant
  // literally.
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    text.replace(at, 1, kSeparator);
  }
  return text;
}

class QvrFolderDiffTest : public CScratchTest {
 protected:
  // The two folders of a case, made anew; their paths.
  std::pair<std::string, std::string> Make(const Folder& a, const Folder& b) {
    const fs::path folders[2] = {base_ / "A", base_ / "B"};
    const Folder* contents[2] = {&a, &b};
    for (int side = 0; side < 2; ++side) {
      // All cases of a test share one scratch folder, so files left by the case before would be
      // paired as well. The folder is made again before the loop over the files, since an empty
      // side must still exist as a folder.
      fs::remove_all(folders[side]);
      fs::create_directories(folders[side]);
      for (const auto& [name, bytes] : *contents[side]) {
        const fs::path path = folders[side] / fs::path(name);
        // A name such as sub/deeper/b.qvr needs its folders before the file can be written; for a
        // name without a folder this is the side's own folder, which already exists.
        fs::create_directories(path.parent_path());
        WriteFileBytes(path, bytes);
      }
    }
    return {folders[0].string(), folders[1].string()};
  }
};

// Each case runs four times, as text and as JSON with one job and with three. The expectations are
// the same for both job counts, so the order of the output must not depend on which pair is
// finished first.
TEST_F(QvrFolderDiffTest, PairsOfFoldersGiveTheirLinesObjectsAndStatus) {
  for (const DiffCase& c : Cases()) {
    const auto [a, b] = Make(c.a, c.b);
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> arguments = {"diff", a, b, "-j", jobs};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const Ran text = Qvr(arguments);
      EXPECT_EQ(text.out, SystemSeparators(c.lines)) << c.name << " -j " << jobs;
      EXPECT_EQ(text.err, "") << c.name;
      EXPECT_EQ(text.status, c.status) << c.name;

      // The same command is run again with the flag added, so the text and the JSON describe the
      // same folders and must end in the same status.
      arguments.push_back("--json");
      const Ran json = Qvr(arguments);
      EXPECT_EQ(json.status, c.status) << c.name;
      const std::vector<Json> objects = JsonLines(json.out);
      // One object for each file and the summary last: the unreadable case has three statuses and
      // so needs four objects. This has to be an ASSERT, because the loop below indexes `objects`
      // by the number of statuses.
      ASSERT_EQ(objects.size(), c.statuses.size() + 1) << c.name << json.out;
      std::map<std::string, std::uint64_t> counts;
      for (std::size_t i = 0; i < c.statuses.size(); ++i) {
        EXPECT_EQ(objects[i]["file"], SystemSeparators(c.statuses[i].first)) << c.name;
        EXPECT_EQ(objects[i]["status"], c.statuses[i].second) << c.name;
        ++counts[c.statuses[i].second];
      }
      const Json& summary = objects.back()["summary"];
      EXPECT_EQ(summary["files"], c.statuses.size()) << c.name;
      // A status that the case never expects is missing from `counts`, and looking it up gives 0.
      // All five totals are thus checked in every case, the zeros too.
      for (const char* status : {"equal", "changed", "onlyInA", "onlyInB", "unreadable"}) {
        EXPECT_EQ(summary[status], counts[status]) << c.name << " " << status;
      }
    }
  }
}

TEST_F(QvrFolderDiffTest, JsonObjectsHoldThePathsTheDifferencesAndTheFailures) {
  // The objects come in name order: cut.qvr is 0, old.qvr is 1, one.qvr is 2, and the summary is
  // the fourth. The checks below rely on these positions.
  const auto [a, b] = Make({{"one.qvr", Strings({"a", "b"})}, {"cut.qvr", Cut(SampleFile(), 700)},
                            {"old.qvr", SampleFile()}},
                           {{"one.qvr", Strings({"a", "c", "d"})}, {"cut.qvr", SampleFile()}});
  const std::vector<Json> objects = JsonLines(Qvr({"diff", a, b, "--json"}).out);
  ASSERT_EQ(objects.size(), 4u);
  auto path = [](const std::string& folder, const char* name) {
    return (fs::path(folder) / name).string();
  };
  // The whole object is compared, and ordered_json also compares the order of the keys, so moving
  // a key fails here. Both paths are given although only A is unreadable, and `differences` is
  // null rather than an empty list because nothing was compared. The cut keeps bytes 0 to 699, so
  // the file ends after the reported offset 604.
  EXPECT_EQ(objects[0], Json({{"file", "cut.qvr"},
                              {"status", "unreadable"},
                              {"a", path(a, "cut.qvr")},
                              {"b", path(b, "cut.qvr")},
                              {"differences", nullptr},
                              {"failureA", Json::parse(R"({"reason":
                                  "file ends inside a SimMesh_Skin tag", "offset": 604,
                                  "type": 21, "name": "SimMesh_Skin"})")},
                              {"failureB", nullptr}}));
  // old.qvr exists in A only, so there is no path to give for B and nothing to compare it with;
  // both are null.
  EXPECT_EQ(objects[1]["status"], "onlyInA");
  EXPECT_EQ(objects[1]["b"], nullptr);
  EXPECT_EQ(objects[1]["differences"], nullptr);
  // The differences as qvr diff --json of the two files gives them.
  const Json pair =
      Json::parse(Qvr({"diff", path(a, "one.qvr"), path(b, "one.qvr"), "--json"}).out);
  EXPECT_EQ(objects[2]["differences"], pair["differences"]);
  // {"a", "b"} against {"a", "c", "d"}: index 1 has a value on each side, while index 2 exists
  // only in B, so its object has no "a" key at all.
  EXPECT_EQ(objects[2]["differences"], Json::parse(R"([{"pointer": "/strings/1", "a": "b",
      "b": "c"}, {"pointer": "/strings/2", "b": "d"}])"));
  EXPECT_EQ(objects[2]["failureA"], nullptr);
}

}  // namespace
}  // namespace qvrtest
