// The converter as its users run it: a copy of the executable in a folder of cloth files, run
// without standard input from some other working directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/process.h"
#include "support/scratch.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  std::string afterClosingLine;  // what the system's pause printed, where it prints anything
};

#ifdef _WIN32
constexpr const char* kExecutableName = "qvrconv.exe";
#else
constexpr const char* kExecutableName = "qvrconv";
#endif

// Console lines as lines. On Windows the system's pause prompt follows the closing line and is
// cut off into its own field; elsewhere nothing may follow it.
#ifdef _WIN32
std::string ConsoleText(const std::string& raw, std::string* afterClosingLine) {
  std::string text = StreamText(raw);
  const std::string closing = "All operations complete.\n";
  const std::size_t at = text.rfind(closing);
  if (at != std::string::npos) {
    *afterClosingLine = text.substr(at + closing.size());
    text.resize(at + closing.size());
  }
  return text;
}
#else
std::string ConsoleText(const std::string& raw, std::string* /*afterClosingLine*/) {
  return raw;
}
#endif

class DriverProcessTest : public CScratchTest {
 protected:
  void SetUp() override {
    CScratchTest::SetUp();
    fs::create_directories(base_ / "tool");
    fs::create_directories(base_ / "elsewhere");
    tool_ = base_ / "tool";
    executable_ = tool_ / kExecutableName;
    fs::copy_file(BuiltProgramPath(QVR_CONVERTER_PATH), executable_);
  }

  RunResult Run(const std::vector<std::string>& arguments) {
    const CapturedRun run = RunCaptured(executable_, arguments, base_ / "elsewhere", base_);
    RunResult result;
    result.status = run.status;
    result.out = ConsoleText(run.out, &result.afterClosingLine);
    std::string noClosingLine;
    result.err = ConsoleText(run.err, &noClosingLine);
    return result;
  }

  // Lines the converter prints for one good version-1 file holding the string table {"a"}.
  static std::string GoodFileLines(const fs::path& input) {
    return "\t{QVR Log} Opening File: " + input.string() +
           "\n\n\t{QVR Log}  ====== StHead {sTagCount:1, eType:0, sSize:32, sTotalSize:96} ======\n"
           "\t{QVR Log} Total Strings: 1\n";
  }

  static Bytes GoodFile() { return BuildFile(Root({StrTbl({"a"})})); }
  // One row per tag.
  // clang-format off
  static Bytes ExpectedOutput() {
    return Fields()
        .U32(0).U32(32).U32(96).U32(1).U32(0x00010000).Zeros(12)
        .U32(23).U32(32).U32(64).U32(1).U32(1).Zeros(12)
        .U32(24).U32(16).U32(32).Zeros(4).Text("a").Zeros(14);
  }
  // clang-format on

  fs::path tool_;
  fs::path executable_;
};

TEST_F(DriverProcessTest, BatchConvertsOnlyExactQvrFilesBesideTheExecutable) {
  WriteFileBytes(tool_ / "a.qvr", GoodFile());
  WriteFileBytes(tool_ / "b.QVR", GoodFile());
  WriteFileBytes(tool_ / "c.qvr.bak", GoodFile());
  WriteFileBytes(tool_ / ".qvr", GoodFile());
  fs::create_directory(tool_ / "d.qvr");
  WriteFileBytes(base_ / "elsewhere" / "e.qvr",
                 GoodFile());  // the working directory is not searched

  const RunResult run = Run({});
  const fs::path input = tool_ / "a.qvr";
  const fs::path output = tool_ / "a_reformat.qvr";
  EXPECT_EQ(run.out, "\n\n{QVR Conv} Processing file (1/1):\n" + GoodFileLines(input) +
                         "\n{QVR Conv} File reformat saved to '" + output.string() +
                         "\n'\n\nAll operations complete.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(output), ExpectedOutput());
  EXPECT_EQ(NamesIn(tool_), (std::vector<std::string>{".qvr", "a.qvr", "a_reformat.qvr", "b.QVR",
                                                      "c.qvr.bak", "d.qvr", kExecutableName}));
  EXPECT_FALSE(fs::exists(base_ / "elsewhere" / "e_reformat.qvr"));
}

#ifndef _WIN32
// A name with control bytes, as an archive may carry, is shown with them visible: it cannot clear
// the screen or set the window's title. Names without them are shown as they are.
TEST_F(DriverProcessTest, NamesWithControlBytesAreShownVisibly) {
  WriteFileBytes(tool_ / "a\x1b[2J.qvr", GoodFile());
  const RunResult run = Run({});
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Opening File: " + tool_.string() + "/a\\x1b[2J.qvr\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("saved to '" + tool_.string() + "/a\\x1b[2J_reformat.qvr\n'"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFileBytes(tool_ / "a\x1b[2J_reformat.qvr"), ExpectedOutput());
}
#endif

TEST_F(DriverProcessTest, TwoArgumentsAreBatchModeToo) {
  WriteFileBytes(tool_ / "a.qvr", GoodFile());
  const RunResult run = Run({"x.qvr", "y.qvr"});
  EXPECT_EQ(run.out.find("Processing Input"), std::string::npos);
  EXPECT_NE(run.out.find("Processing file (1/1)"), std::string::npos);
  EXPECT_TRUE(fs::exists(tool_ / "a_reformat.qvr"));
}

TEST_F(DriverProcessTest, OneArgumentConvertsThatFileAndReplacesAnOldOutput) {
  const fs::path input = base_ / "elsewhere" / "cape.qvr";
  WriteFileBytes(input, GoodFile());
  WriteFileBytes(base_ / "elsewhere" / "cape_reformat.qvr", Bytes(1000, 0xEE));
  const RunResult run = Run({input.string()});
  EXPECT_EQ(run.out, "\n{QVR Conv} Processing Input...\n" + GoodFileLines(input) +
                         "\n{QVR Conv} File reformat saved to '" +
                         (base_ / "elsewhere" / "cape_reformat.qvr").string() +
                         "\n'\n\nAll operations complete.\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(base_ / "elsewhere" / "cape_reformat.qvr"), ExpectedOutput());
  EXPECT_EQ(ReadFileBytes(input), GoodFile());
}

TEST_F(DriverProcessTest, OneArgumentNamingAMissingFileFails) {
  const RunResult run = Run({"missing.qvr"});
  EXPECT_EQ(run.out,
            "\n{QVR Conv} Processing Input...\n\n{QVR Conv} Failed to read QVR contents."
            "\n\nAll operations complete.\n");
  // Why, on a line of its own: the failure line before it ends without one.
  EXPECT_EQ(run.err, "\n{QVR Conv} missing.qvr: no such file\n");
  EXPECT_EQ(run.status, 1);
}

TEST_F(DriverProcessTest, VersionTwoInputIsLeftAlone) {
  // Written by an earlier run: its tree holds a SimMesh_Collection.
  WriteFileBytes(tool_ / "old_reformat.qvr", BuildFile(Root({Collection()})));
  const RunResult run = Run({});
  EXPECT_NE(run.out.find("\n{QVR Conv} File is already formatted.\n"), std::string::npos);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(NamesIn(tool_), (std::vector<std::string>{"old_reformat.qvr", kExecutableName}));
}

TEST_F(DriverProcessTest, AFailingFileDoesNotStopTheBatch) {
  WriteFileBytes(tool_ / "a.qvr", GoodFile());
  WriteFileBytes(tool_ / "b.qvr", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  WriteFileBytes(tool_ / "c.qvr", GoodFile());
  const RunResult run = Run({});
  for (const char* counter : {"(1/3)", "(2/3)", "(3/3)"}) {
    EXPECT_NE(run.out.find(counter), std::string::npos) << counter;
  }
  const std::string failure = "\n{QVR Conv} Failed to read QVR contents.\n";
  const std::size_t at = run.out.find(failure);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(run.out.find(failure, at + 1), std::string::npos);
  EXPECT_EQ(run.err, "{QVR Conv} " + (tool_ / "b.qvr").string() +
                         ": not a cloth file: it does not begin with a root tag\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::exists(tool_ / "a_reformat.qvr"));
  EXPECT_TRUE(fs::exists(tool_ / "c_reformat.qvr"));
  EXPECT_FALSE(fs::exists(tool_ / "b_reformat.qvr"));
}

TEST_F(DriverProcessTest, AnOutputThatCannotBeWrittenFailsTheFileAndLeavesNothing) {
  WriteFileBytes(tool_ / "a.qvr", GoodFile());
  fs::create_directory(tool_ / "a_reformat.qvr");
  const RunResult run = Run({});
  EXPECT_EQ(run.out, "\n\n{QVR Conv} Processing file (1/1):\n" + GoodFileLines(tool_ / "a.qvr") +
                         "\t{QVR Log} Cannot access QVR file\n\nAll operations complete.\n");
  EXPECT_EQ(run.err, "\n{QVR Conv} " + (tool_ / "a.qvr").string() + ": cannot write " +
                         (tool_ / "a_reformat.qvr").string() + ": a folder stands at that path\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(NamesIn(tool_), (std::vector<std::string>{"a.qvr", "a_reformat.qvr", kExecutableName}));
  EXPECT_TRUE(fs::is_empty(tool_ / "a_reformat.qvr"));
}

// Standard error is written in blocks, but a log that both streams go to shows each file's
// warnings among its own lines, where they were made.
TEST_F(DriverProcessTest, WarningsKeepTheirPlaceAmongTheLinesInALogOfBothStreams) {
  WriteFileBytes(
      tool_ / "a.qvr",
      BuildFile(Root({StrTbl({"a"}), MakeTag(kTagCtLocalRange), MakeTag(kTagColMeshLinkSubObj)})));
  WriteFileBytes(tool_ / "b.qvr", BuildFile(Root({StrTbl({"a"}), MakeTag(kTagUnnamed57)})));
  const CapturedRun run = RunCaptured(executable_, {}, base_ / "elsewhere", base_, true);
  // One file's lines: its counter, the reader's, a warning per tag of an unknown type, the
  // driver's last.
  auto fileLines = [&](const std::string& counter, const std::string& stem, const std::string& head,
                       std::initializer_list<int> unknownTypes) {
    std::string text = "\n\n{QVR Conv} Processing file (" + counter + "):\n" +
                       "\t{QVR Log} Opening File: " + (tool_ / (stem + ".qvr")).string() +
                       "\n\n\t{QVR Log}  ====== StHead {" + head +
                       "} ======\n\t{QVR Log} Total Strings: 1\n";
    for (const int type : unknownTypes) {
      text +=
          "\t\t{QVR Log} Could not resolve encode format for tag type: " + std::to_string(type) +
          ". Skipping node...\n";
    }
    return text + "\n{QVR Conv} File reformat saved to '" +
           (tool_ / (stem + "_reformat.qvr")).string() + "\n'";
  };
  std::string unused;
  EXPECT_EQ(ConsoleText(run.out, &unused),
            fileLines("1/2", "a", "sTagCount:3, eType:0, sSize:32, sTotalSize:120", {15, 40}) +
                fileLines("2/2", "b", "sTagCount:2, eType:0, sSize:32, sTotalSize:108", {57}) +
                "\n\nAll operations complete.\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(DriverProcessTest, AFolderWithoutClothFilesSaysSo) {
  const RunResult run = Run({});
  EXPECT_EQ(run.out,
            "\n{QVR Conv} Could not locate .qvr files in current directory.\n"
            "\n\nAll operations complete.\n");
  EXPECT_EQ(run.status, 0);
  // Its output is a file and its input nothing: no pause, and no prompt in the log.
  EXPECT_EQ(run.afterClosingLine, "");
}

}  // namespace
}  // namespace qvrtest
