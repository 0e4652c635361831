// The qvr tool as users run it: a process started in a working folder of cloth files, with its
// standard streams captured and no standard input.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/tag_types.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/sample_file.h"
#include "support/scratch.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A whole file written where the test's layout puts it, its folders made first.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  WriteFileBytes(path, bytes);
}

Bytes Prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// A relative path as the tool prints it: components joined by the system's separator.
std::string P(std::initializer_list<std::string> parts) {
  std::string path;
  for (const std::string& part : parts) {
    path += (path.empty() ? "" : std::string(1, kSeparator)) + part;
  }
  return path;
}

// The files below a folder, relative, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      names.push_back(entry.path().lexically_relative(folder).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Small version-1 files that differ from one another, and a version-2 file.
Bytes SmallFile(int variant) {
  std::vector<std::string> texts;
  for (int i = 0; i <= variant; ++i) {
    texts.push_back("name" + std::to_string(i));
  }
  return BuildFile(Root({StrTbl(texts)}));
}
Bytes VersionTwoFile() {
  return BuildFile(Root({Collection()}));
}

// What a line of the sample adds: its wind tag is of a type the converter does not know.
constexpr const char* kSampleNote = " (1 tag not carried over: SimMesh_Wind)";

class QvrProcessTest : public CScratchTest {
 protected:
  void SetUp() override {
    CScratchTest::SetUp();
    work_ = base_ / "work";
    fs::create_directories(work_);
  }

  // A run in the working folder, its streams as lines.
  CapturedRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    CapturedRun run = RunCaptured(BuiltProgramPath(program), arguments, work_, base_);
    run.out = StreamText(run.out);
    run.err = StreamText(run.err);
    return run;
  }
  CapturedRun Qvr(const std::vector<std::string>& arguments) {
    return RunProgram(QVR_TOOL_PATH, arguments);
  }

  // The output of the converter itself for an input, made in a folder of its own.
  Bytes ConverterOutput(const Bytes& input) {
    const fs::path folder = base_ / "reference";
    fs::remove_all(folder);
    WriteBytes(folder / "in.qvr", input);
    RunProgram(QVR_CONVERTER_PATH, {(folder / "in.qvr").string()});
    return ReadFileBytes(folder / "in_reformat.qvr");
  }

  fs::path work_;
};

// Every tag of an info tree, in pre-order, with its depth.
void ForEachTag(const Json& tag, int depth, const std::function<void(const Json&, int)>& visit) {
  visit(tag, depth);
  if (tag.contains("children")) {
    for (const Json& child : tag["children"]) {
      ForEachTag(child, depth + 1, visit);
    }
  }
}

std::string ShapeOf(const Json& tag) {
  std::string shape = std::to_string(tag["type"].get<int>());
  if (tag.contains("children")) {
    shape += "(";
    for (std::size_t i = 0; i < tag["children"].size(); ++i) {
      shape += (i == 0 ? "" : ",") + ShapeOf(tag["children"][i]);
    }
    shape += ")";
  }
  return shape;
}

// The sample's tree by the builder's tags, as type numbers: the string and node tables, the cape
// with its assignments, skin, constraints, RCN, two patterns and link target, the rope line, the
// collider mesh, the capsules and the collision identifiers.
constexpr const char* kSampleShape =
    "0(25(24,24,24,24),23(24,24,24,24,24,24),"
    "5(6(7),8,21,10,11,12,13,14,16,33,56,22,26,19(20),31(9(11,18)),31(9(13,18)),17,45),"
    "27(28,29,31(9(11))),5(6(),21,17),1(2(3,4)),32(24),36)";

TEST_F(QvrProcessTest, InfoJsonOfTheSampleMatchesItsLayoutAndBytes) {
  const Bytes sample = SampleFile();
  WriteBytes(work_ / "sample.qvr", sample);
  const CapturedRun run = Qvr({"info", "sample.qvr", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json info = Json::parse(run.out);
  EXPECT_EQ(info["file"], "sample.qvr");
  EXPECT_EQ(info["bytes"], sample.size());
  EXPECT_EQ(info["version"], 1);
  EXPECT_FALSE(info.contains("error"));
  EXPECT_EQ(ShapeOf(info["root"]), kSampleShape);
  // Every tag stands in the file where the tree says, with the header words it shows.
  std::size_t tags = 0;
  ForEachTag(info["root"], 0, [&](const Json& tag, int) {
    const std::size_t offset = tag["offset"];
    ASSERT_LE(offset + 12, sample.size());
    EXPECT_EQ(tag["type"], ReadU32(sample, offset)) << offset;
    EXPECT_EQ(tag["sSize"], ReadU32(sample, offset + 4)) << offset;
    EXPECT_EQ(tag["sTotalSize"], ReadU32(sample, offset + 8)) << offset;
    EXPECT_TRUE(tag["name"].is_string()) << offset;
    ++tags;
  });
  EXPECT_EQ(tags, 57u);
  // A container with no children has an empty list, a leaf none: the collider's sub-object
  // assignment and its skin.
  const Json& collider = info["root"]["children"][4];
  EXPECT_EQ(collider["children"][0]["name"], "SimMesh_AssignSubObj");
  EXPECT_EQ(collider["children"][0]["childCount"], 0);
  EXPECT_EQ(collider["children"][0]["children"], Json::array());
  EXPECT_EQ(collider["childCount"], 3);
  EXPECT_FALSE(collider["children"][1].contains("children"));
  EXPECT_FALSE(collider["children"][1].contains("childCount"));

  const Json meshes = Json::parse(R"([
    {"offset": 416, "name": "cape", "vertexCount": 4, "line": false},
    {"offset": 1880, "name": "rope", "vertexCount": 2, "line": true},
    {"offset": 2056, "name": "collider", "vertexCount": 1, "line": false}])");
  EXPECT_EQ(info["meshes"], meshes);
  EXPECT_EQ(info["root"]["children"][2]["offset"], 416);
  EXPECT_EQ(info["root"]["children"][3]["offset"], 1880);
  EXPECT_EQ(info["root"]["children"][4]["offset"], 2056);
}

TEST_F(QvrProcessTest, InfoTextShowsTheTreeByDepthAndTheSummary) {
  const Bytes sample = SampleFile();
  WriteBytes(work_ / "sample.qvr", sample);
  const CapturedRun run = Qvr({"info", "sample.qvr"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string total = std::to_string(sample.size());
  EXPECT_TRUE(run.out.starts_with("0 (0x0) Root (0) sSize 32 sTotalSize " + total +
                                  " children 8\n" +
                                  "  32 (0x20) NodeTbl (25) sSize 32 sTotalSize 160 children 4\n" +
                                  "    64 (0x40) String (24) sSize 32 sTotalSize 32\n"))
      << run.out;
  EXPECT_NE(
      run.out.find("\n      1380 (0x564) SimMesh_Stacks (9) sSize 16 sTotalSize 124 children 2\n"),
      std::string::npos);
  for (const char* line :
       {"\nfile size: ", "\nformat version: 1\n", "\n  String (24): 11\n", "\n  SimMesh (5): 2\n",
        "\n  SimLine at 1880 (0x758): name \"rope\", vertexCount 2\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
  EXPECT_NE(run.out.find("\nfile size: " + total + " bytes\n"), std::string::npos);
  EXPECT_EQ(run.out.find("error:"), std::string::npos);
}

TEST_F(QvrProcessTest, InfoNamesTypesOutsideTheTableByNumberAndReadsVersionTwo) {
  // A type outside the table, one of the table's empty entries, and a version-2 marker. The
  // payloads would not decode as version 1; info does not decode them.
  WriteBytes(work_ / "odd.qvr",
             BuildFile(Root({MakeTag(77, Fields().U32(1)), MakeTag(kTagUnnamed57), Collection()})));
  const CapturedRun text = Qvr({"info", "odd.qvr"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\n  32 (0x20) type 77 (77) sSize 16 sTotalSize 16\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n  48 (0x30) type 57 (57) sSize 12 sTotalSize 12\n"),
            std::string::npos);
  EXPECT_NE(
      text.out.find("\n  60 (0x3c) SimMesh_Collection (62) sSize 32 sTotalSize 32 children 0\n"),
      std::string::npos);
  EXPECT_NE(text.out.find("\nformat version: 2\n"), std::string::npos);

  const Json info = Json::parse(Qvr({"info", "odd.qvr", "--json"}).out);
  EXPECT_EQ(info["version"], 2);
  EXPECT_TRUE(info["root"]["children"][0]["name"].is_null());
  EXPECT_EQ(info["root"]["children"][1]["name"], "");
  EXPECT_EQ(info["meshes"], Json::array());
}

TEST_F(QvrProcessTest, InfoOfATruncatedFileShowsTheTreeAsFarAsItReadAndWhy) {
  const Bytes sample = SampleFile();
  WriteBytes(work_ / "sample.qvr", sample);
  const Json whole = Json::parse(Qvr({"info", "sample.qvr", "--json"}).out);
  // Cut in the middle of the cape's skin payload.
  const Json& skin = whole["root"]["children"][2]["children"][2];
  ASSERT_EQ(skin["name"], "SimMesh_Skin");
  const std::size_t skinOffset = skin["offset"];
  WriteBytes(work_ / "cut.qvr", Prefix(sample, skinOffset + 40));

  const CapturedRun text = Qvr({"info", "cut.qvr"});
  EXPECT_EQ(text.status, 1);
  const std::string skinLine = "\n    " + std::to_string(skinOffset) + " (0x25c) SimMesh_Skin (21)";
  const std::size_t at = text.out.find(skinLine);
  ASSERT_NE(at, std::string::npos) << text.out;
  // The skin is the last tag read; the summary follows it, the error ends the output.
  EXPECT_EQ(text.out.find("\n  ", at + skinLine.size()),
            text.out.find("\n  ", text.out.find("\nformat version:")));
  EXPECT_TRUE(text.out.ends_with("error: file ends inside a SimMesh_Skin tag at offset " +
                                 std::to_string(skinOffset) + "\n"))
      << text.out;

  const CapturedRun json = Qvr({"info", "cut.qvr", "--json"});
  EXPECT_EQ(json.status, 1);
  const Json info = Json::parse(json.out);
  EXPECT_EQ(info["error"],
            Json({{"offset", skinOffset}, {"reason", "file ends inside a SimMesh_Skin tag"}}));
  EXPECT_EQ(ShapeOf(info["root"]), "0(25(24,24,24,24),23(24,24,24,24,24,24),5(6(7),8,21))");
  EXPECT_EQ(info["meshes"][0]["name"], "cape");
}

TEST_F(QvrProcessTest, InfoOfFilesWithoutATree) {
  WriteBytes(work_ / "empty.qvr", {});
  WriteBytes(work_ / "text.qvr", Bytes{'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char* file;
    const char* error;
  };
  for (const Case& c :
       {Case{"empty.qvr", "error: not a cloth file: it does not begin with a root tag\n"},
        Case{"text.qvr", "error: not a cloth file: it does not begin with a root tag\n"},
        Case{"missing.qvr", "error: missing.qvr: no such file\n"}}) {
    const CapturedRun run = Qvr({"info", c.file});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_TRUE(run.out.ends_with(c.error)) << run.out;
    EXPECT_EQ(run.out.find(" Root (0)"), std::string::npos) << c.file;
    // Not even a root was read: there is no version to tell.
    EXPECT_EQ(run.out.find("format version"), std::string::npos) << c.file;
    EXPECT_TRUE(Json::parse(Qvr({"info", c.file, "--json"}).out)["version"].is_null()) << c.file;
  }
}

// A mesh named to take over the terminal: set the window's title, ring, clear the screen; and a
// name that is not UTF-8. Shown, never acted on.
TEST_F(QvrProcessTest, InfoShowsControlBytesOfNamesVisibly) {
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xff\xc2\x9b";
  WriteBytes(work_ / "named.qvr",
             BuildFile(Root({StrTbl({hostile}), SimMesh({.vertexCount = 3})})));
  const CapturedRun run = Qvr({"info", "named.qvr"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n  SimMesh at 112 (0x70): name "
                         "\"\\x1b]0;owned\\x07\\x1b[2J\\xff\\xc2\\x9b\", vertexCount 3\n"),
            std::string::npos)
      << run.out;
  for (const char c : run.out) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  // The JSON form escapes in its own way.
  const Json info = Json::parse(Qvr({"info", "named.qvr", "--json"}).out);
  EXPECT_EQ(info["meshes"][0]["name"], "\x1b]0;owned\x07\x1b[2J\ufffd\u009b");
}

TEST_F(QvrProcessTest, CheckTellsForEachFileOfAFolderWhetherItConverts) {
  const Bytes sample = SampleFile();
  WriteBytes(work_ / "in" / "b_v1.qvr", sample);
  const Bytes output = ConverterOutput(sample);
  WriteBytes(work_ / "in" / "a_v2.qvr", output);
  Bytes edited = output;
  edited[24] = 1;  // in the root's padding
  WriteBytes(work_ / "in" / "a_v2_edited.qvr", edited);
  WriteBytes(work_ / "in" / "a_v2_cut.qvr", Prefix(output, 1200));
  WriteBytes(work_ / "in" / "c_cut.qvr", Prefix(sample, 700));
  WriteBytes(work_ / "in" / "d_text.qvr", Bytes{'h', 'i', '!', '!'});
  WriteBytes(work_ / "in" / "e.QVR", SmallFile(1));      // the extension in any case
  WriteBytes(work_ / "in" / "f.qvr.bak", sample);        // not a cloth file's name
  WriteBytes(work_ / "in" / "g.qvr" / "h.qvr", sample);  // a folder's own files only
  WriteBytes(work_ / "single.qvr", SmallFile(2));
  const auto before = FilesBelow(work_);

  // The sample's wind tag is of a type the converter does not know.
  const CapturedRun run = Qvr({"check", "in", "single.qvr"});
  EXPECT_EQ(
      run.out,
      P({"in", "a_v2.qvr"}) + ": version 2, reads\n" + P({"in", "a_v2_cut.qvr"}) +
          ": version 2, fails: file ends inside a SimMesh_BendingStiffness tag at offset 1184\n" +
          P({"in", "a_v2_edited.qvr"}) +
          ": version 2, reads, re-encodes differently from offset 24 (in a Root "
          "tag)\n" +
          P({"in", "b_v1.qvr"}) + ": version 1, converts (1 tag not carried over: SimMesh_Wind)\n" +
          P({"in", "c_cut.qvr"}) + ": fails: file ends inside a SimMesh_Skin tag at offset 604\n" +
          P({"in", "d_text.qvr"}) +
          ": fails: not a cloth file: it does not begin with a root tag\n" + P({"in", "e.QVR"}) +
          ": version 1, converts\n"
          "single.qvr: version 1, converts\n"
          "3 to convert, 2 already version 2, 3 failed\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FilesBelow(work_), before);  // nothing written

  EXPECT_EQ(Qvr({"check", P({"in", "b_v1.qvr"}), P({"in", "a_v2.qvr"})}).status, 0);
}

// Named files in two folders, a folder with a subfolder, outputs under -o. A folder's own files
// come before those of its subfolders.
class QvrConvertTest : public QvrProcessTest {
 protected:
  void SetUp() override {
    QvrProcessTest::SetUp();
    inputs_ = {
        {P({"in", "a", "one.qvr"}), SampleFile()},
        {P({"in", "a", "sub", "two.qvr"}), SmallFile(3)},
        {P({"in", "a", "sub", "deeper", "three.qvr"}), SmallFile(1)},
        {P({"in", "b", "four.qvr"}), SmallFile(5)},
        {P({"in", "b", "old.qvr"}), VersionTwoFile()},
        {P({"in", "b", "bad.qvr"}), Prefix(SampleFile(), 700)},
    };
    for (const auto& [path, bytes] : inputs_) {
      WriteBytes(work_ / path, bytes);
    }
  }
  Bytes Input(const std::string& path) {
    for (const auto& [name, bytes] : inputs_) {
      if (name == path) {
        return bytes;
      }
    }
    ADD_FAILURE() << path;
    return {};
  }
  std::vector<std::pair<std::string, Bytes>> inputs_;
};

TEST_F(QvrConvertTest, OutputsUnderADirectoryKeepTheirPathsAndEqualTheConverters) {
  for (const char* jobs : {"1", "3", "16"}) {
    fs::remove_all(work_ / "out");
    const CapturedRun run =
        Qvr({"convert", "in" + std::string(1, kSeparator) + "a", P({"in", "b", "four.qvr"}),
             P({"in", "b", "old.qvr"}), P({"in", "b", "bad.qvr"}), "-o", "out", "-r", "-j", jobs});
    EXPECT_EQ(run.out, "converted " + P({"in", "a", "one.qvr"}) + " -> " +
                           P({"out", "one_reformat.qvr"}) + kSampleNote + "\nconverted " +
                           P({"in", "a", "sub", "two.qvr"}) + " -> " +
                           P({"out", "sub", "two_reformat.qvr"}) + "\nconverted " +
                           P({"in", "a", "sub", "deeper", "three.qvr"}) + " -> " +
                           P({"out", "sub", "deeper", "three_reformat.qvr"}) + "\nconverted " +
                           P({"in", "b", "four.qvr"}) + " -> " + P({"out", "four_reformat.qvr"}) +
                           "\nalready version 2: " + P({"in", "b", "old.qvr"}) +
                           "\nfailed: " + P({"in", "b", "bad.qvr"}) +
                           ": file ends inside a SimMesh_Skin tag at offset 604\n"
                           "4 converted, 1 already version 2, 1 failed\n")
        << "-j " << jobs;
    EXPECT_EQ(run.err, "");  // no progress display without a terminal
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(FilesBelow(work_ / "out"),
              (std::vector<std::string>{"four_reformat.qvr", "one_reformat.qvr",
                                        "sub/deeper/three_reformat.qvr", "sub/two_reformat.qvr"}));
  }
  EXPECT_EQ(ReadFileBytes(work_ / "out" / "one_reformat.qvr"), ConverterOutput(SampleFile()));
  EXPECT_EQ(ReadFileBytes(work_ / "out" / "sub" / "two_reformat.qvr"),
            ConverterOutput(SmallFile(3)));
  EXPECT_EQ(ReadFileBytes(work_ / "out" / "four_reformat.qvr"), ConverterOutput(SmallFile(5)));
  // The inputs are never written.
  for (const auto& [path, bytes] : inputs_) {
    EXPECT_EQ(ReadFileBytes(work_ / path), bytes) << path;
  }
}

TEST_F(QvrConvertTest,
       WithoutOutputDirectoryOutputsLieBesideTheInputsAndOnlyNamedFoldersAreWalked) {
  const CapturedRun run = Qvr({"convert", "in" + std::string(1, kSeparator) + "a", "-j", "2"});
  EXPECT_EQ(run.out, "converted " + P({"in", "a", "one.qvr"}) + " -> " +
                         P({"in", "a", "one_reformat.qvr"}) + kSampleNote +
                         "\n1 converted, 0 already version 2, 0 failed\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(work_ / "in" / "a" / "one_reformat.qvr"), ConverterOutput(SampleFile()));
  EXPECT_FALSE(fs::exists(work_ / "in" / "a" / "sub" / "two_reformat.qvr"));
}

TEST_F(QvrConvertTest, ManyFilesComeOutInInputOrderWhateverTheJobs) {
  std::vector<std::string> arguments{"convert"};
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    // Sizes differ a lot, so that later files would finish first.
    const std::string name = "m" + std::to_string(100 + i) + ".qvr";
    WriteBytes(work_ / "many" / name, i % 3 == 0 ? SmallFile(300 - 10 * i) : SmallFile(i));
    arguments.push_back(P({"many", name}));
    expected += "would convert " + P({"many", name}) + " -> " +
                P({"many", "m" + std::to_string(100 + i) + "_reformat.qvr"}) + "\n";
  }
  expected += "24 to convert, 0 already version 2, 0 failed\n";
  const auto before = FilesBelow(work_);
  for (const char* jobs : {"1", "4", "24"}) {
    std::vector<std::string> withJobs = arguments;
    withJobs.insert(withJobs.end(), {"-n", "-j", jobs});
    const CapturedRun run = Qvr(withJobs);
    EXPECT_EQ(run.out, expected) << "-j " << jobs;
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(FilesBelow(work_), before);  // -n writes nothing
}

TEST_F(QvrConvertTest, DryRunWritesNothingNotEvenTheOutputFolder) {
  const CapturedRun run = Qvr({"convert", "in", "-r", "-o", "out", "-n"});
  EXPECT_NE(run.out.find("would convert " + P({"in", "a", "one.qvr"}) + " -> " +
                         P({"out", "a", "one_reformat.qvr"}) + kSampleNote + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("4 to convert, 1 already version 2, 1 failed\n"));
  EXPECT_FALSE(fs::exists(work_ / "out"));
}

TEST_F(QvrConvertTest, TwoInputsWithOneOutputFailTheSecondRatherThanLoseAFile) {
  WriteBytes(work_ / "in" / "b" / "one.qvr", SmallFile(2));
  const CapturedRun run = Qvr({"convert", P({"in", "a", "one.qvr"}), P({"in", "b", "one.qvr"}),
                               P({"in", "a", "one.qvr"}), "-o", "out"});
  EXPECT_EQ(run.out,
            "converted " + P({"in", "a", "one.qvr"}) + " -> " + P({"out", "one_reformat.qvr"}) +
                kSampleNote + "\nfailed: " + P({"in", "b", "one.qvr"}) + ": its output " +
                P({"out", "one_reformat.qvr"}) + " is also the output of " +
                P({"in", "a", "one.qvr"}) + "\n1 converted, 0 already version 2, 1 failed\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFileBytes(work_ / "out" / "one_reformat.qvr"), ConverterOutput(SampleFile()));
}

// An output that is also an input of the batch replaces it only where that input is a converter
// output (a second run over a folder); a version-1 file of that name is never written, whatever
// the number of jobs.
TEST_F(QvrConvertTest, AnOutputThatIsAnotherInputReplacesOnlyAVersionTwoFile) {
  const fs::path folder = work_ / "again";
  WriteBytes(folder / "a.qvr", SampleFile());
  WriteBytes(folder / "b.qvr", SampleFile());
  WriteBytes(folder / "a_reformat.qvr", ConverterOutput(SampleFile()));  // an earlier run's
  WriteBytes(folder / "b_reformat.qvr", SmallFile(3));                   // the user's own
  for (const char* jobs : {"1", "4"}) {
    const CapturedRun run = Qvr({"convert", "again", "-j", jobs});
    const std::string a = P({"again", "a.qvr"});
    const std::string b = P({"again", "b.qvr"});
    EXPECT_NE(run.out.find("converted " + a + " -> " + P({"again", "a_reformat.qvr"})),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("failed: " + b + ": its output " + P({"again", "b_reformat.qvr"}) +
                           " is also an input of this batch, not a version-2 file, and would be "
                           "replaced\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFileBytes(folder / "a_reformat.qvr"), ConverterOutput(SampleFile()));
    EXPECT_EQ(ReadFileBytes(folder / "b_reformat.qvr"), SmallFile(3)) << "-j " << jobs;
  }
}

// Each file's reader and writer lines, on both streams, in the order they were made and before
// its own line: a warning on standard error is never shown as the previous file's.
TEST_F(QvrConvertTest, VerboseShowsEachFilesLinesInTheOrderTheyWereMade) {
  // Type 15 is one the writer does not know: it says so on standard error while encoding.
  WriteBytes(work_ / "in" / "b" / "odd.qvr",
             BuildFile(Root({StrTbl({"a"}), MakeTag(kTagCtLocalRange)})));
  const std::string first = P({"in", "b", "odd.qvr"});
  const std::string second = P({"in", "b", "old.qvr"});
  const CapturedRun run = RunCaptured(BuiltProgramPath(QVR_TOOL_PATH),
                                      {"convert", first, second, "-v"}, work_, base_, true);
  const std::string text = StreamText(run.out);
  const std::size_t opening = text.find("\t{QVR Log} Opening File: " + first + "\n");
  const std::size_t warning = text.find(
      "\t\t{QVR Log} Could not resolve encode format for tag type: 15. Skipping node...\n");
  const std::size_t converted = text.find("\nconverted " + first);
  const std::size_t secondOpening = text.find("\t{QVR Log} Opening File: " + second + "\n");
  const std::size_t already = text.find("\nalready version 2: " + second + "\n");
  EXPECT_EQ(opening, 0u) << text;
  EXPECT_LT(opening, warning) << text;
  EXPECT_LT(warning, converted) << text;
  EXPECT_LT(converted, secondOpening) << text;
  EXPECT_LT(secondOpening, already) << text;
  EXPECT_EQ(text.find("{QVR Conv}"), std::string::npos);  // the driver's lines are not shown
}

// Failures of the system say what the system says; an output that cannot be written, the
// path it was to have. A folder named that holds no cloth file of its own says so.
TEST_F(QvrConvertTest, FailuresToReadOrWriteSayWhy) {
  fs::create_directories(work_ / "out" / "four_reformat.qvr");
  const CapturedRun run =
      Qvr({"convert", P({"in", "b", "four.qvr"}), "missing.qvr", "in", "-o", "out"});
  EXPECT_EQ(run.out, "failed: " + P({"in", "b", "four.qvr"}) + ": cannot write " +
                         P({"out", "four_reformat.qvr"}) +
                         ": a folder stands at that path\n"
                         "failed: missing.qvr: no such file\n"
                         "failed: in: no .qvr files in this folder\n"
                         "0 converted, 0 already version 2, 3 failed\n");
  EXPECT_EQ(run.status, 1);
  fs::create_directories(work_ / "empty" / "sub");
  EXPECT_EQ(Qvr({"convert", "-r", "empty"}).out,
            "failed: empty: no .qvr files in this folder or its subfolders\n"
            "0 converted, 0 already version 2, 1 failed\n");
  const CapturedRun check =
      Qvr({"check", "-j", "2", "in" + std::string(1, kSeparator) + "a", "missing.qvr", "empty"});
  EXPECT_EQ(check.out, P({"in", "a", "one.qvr"}) + ": version 1, converts" + kSampleNote +
                           "\nmissing.qvr: fails: no such file\n"
                           "empty: fails: no .qvr files in this folder\n"
                           "1 to convert, 0 already version 2, 2 failed\n");
  EXPECT_EQ(check.status, 1);
}

TEST_F(QvrProcessTest, UsageErrorsGiveStatusTwoAReasonAndTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      {"convert"},
      {"convert", "--frobnicate", "a.qvr"},
      {"convert", "-j", "0", "a.qvr"},
      {"convert", "-j", "many", "a.qvr"},
      {"check", "-o", "out", "a.qvr"},
      {"check", "-j", "0", "a.qvr"},
      {"info", "--json", "--summary", "a.qvr"},
      {"info", "--depth", "-1", "a.qvr"},
      // -o names a folder: an empty name (an unset variable) is not the root's, a file is none.
      {"convert", "-o", "", "a.qvr"},
      {"convert", "-o", "file.qvr", "a.qvr"},
      // The lines of -v would not be JSON.
      {"convert", "--json", "-v", "a.qvr"},
      // diff compares two files or two folders, not one of each.
      {"diff", "a.qvr", "."},
      {"diff", ".", "a.qvr"},
      {"diff", "-j", "0", ".", "."},
  };
  WriteBytes(work_ / "a.qvr", SmallFile(1));
  WriteBytes(work_ / "file.qvr", SmallFile(1));
  for (const auto& arguments : cases) {
    const CapturedRun run = Qvr(arguments);
    std::string shown;
    for (const std::string& argument : arguments) {
      shown += argument + " ";
    }
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(run.err.starts_with("qvr: ")) << shown << run.err;
    EXPECT_NE(run.err.find("\nUsage: qvr"), std::string::npos) << shown << run.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "out"));
  EXPECT_EQ(FilesBelow(work_), (std::vector<std::string>{"a.qvr", "file.qvr"}));
}

}  // namespace
}  // namespace qvrtest
