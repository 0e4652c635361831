// qvr dump, build and diff as users run them: a process in a folder of files, its streams
// captured, no standard input.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/convert.h"
#include "support/process.h"
#include "support/sample_file.h"
#include "support/scratch.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class QvrJsonProcessTest : public CScratchTest {
 protected:
  void SetUp() override {
    CScratchTest::SetUp();
    work_ = base_ / "work";
    fs::create_directories(work_);
    WriteFileBytes(work_ / "cape.qvr", SampleFile());
  }

  CapturedRun Qvr(const std::vector<std::string>& arguments) {
    CapturedRun run = RunCaptured(BuiltProgramPath(QVR_TOOL_PATH), arguments, work_, base_);
    run.err = StreamText(run.err);
    return run;
  }

  fs::path work_;
};

TEST_F(QvrJsonProcessTest, ADumpEditedAndBuiltIsTheFileItDescribes) {
  const CapturedRun toScreen = Qvr({"dump", "cape.qvr"});
  ASSERT_EQ(toScreen.status, 0) << toScreen.err;
  const CapturedRun toFile = Qvr({"dump", "cape.qvr", "-o", "cape.json"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(StreamText(toFile.out), "dumped cape.qvr -> cape.json\n");
  // The same bytes either way, on every system.
  EXPECT_EQ(toScreen.out, ReadFileText(work_ / "cape.json"));

  const CapturedRun built = Qvr({"build", "cape.json", "-o", "built.qvr"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(StreamText(built.out), "built cape.json -> built.qvr\n");
  const Bytes conversion = Convert(SampleFile()).output;
  EXPECT_EQ(ReadFileBytes(work_ / "built.qvr"), conversion);

  // An edit, and the one difference it makes; a file and its conversion do not differ.
  Json document = Json::parse(ReadFileText(work_ / "cape.json"));
  document["meshes"][1]["lineNodes"][0][2] = 2.5;
  WriteFileText(work_ / "edited.json", document.dump(2));
  ASSERT_EQ(Qvr({"build", "edited.json", "-o", "edited.qvr"}).status, 0);
  const CapturedRun same = Qvr({"diff", "cape.qvr", "built.qvr"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  const CapturedRun different = Qvr({"diff", "cape.qvr", "edited.qvr"});
  EXPECT_EQ(different.status, 1);
  EXPECT_EQ(StreamText(different.out), "/meshes/1/lineNodes/0/2: 2 -> 2.5\n");
  const CapturedRun json = Qvr({"diff", "built.qvr", "edited.qvr", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(Json::parse(json.out)["differences"],
            Json::parse(R"([{"pointer": "/meshes/1/lineNodes/0/2", "a": 2, "b": 2.5}])"));
}

TEST_F(QvrJsonProcessTest, NothingIsWrittenOnAnyErrorAndTheInputIsNeverReplaced) {
  WriteFileText(work_ / "broken.json", R"({"format": "qvr JSON 1", "strings": [],
  "nodes": [], "meshes": [], "tree": ["NodeTbl", {"type": "String"}]})");
  WriteFileText(work_ / "old.qvr", "older output");
  const CapturedRun broken = Qvr({"build", "broken.json", "-o", "old.qvr"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "qvr: broken.json: /tree/1: a String tag needs its \"text\"\n");
  WriteFileText(work_ / "cut.json", R"({"format": "qvr JSON 1",)");
  const CapturedRun cut = Qvr({"build", "cut.json", "-o", "old.qvr"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("qvr: cut.json: line 1, column 25: syntax error"), std::string::npos)
      << cut.err;
  const CapturedRun missing = Qvr({"build", "missing.json", "-o", "old.qvr"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "qvr: missing.json: no such file\n");
  EXPECT_EQ(ReadFileText(work_ / "old.qvr"), "older output");

  EXPECT_EQ(Qvr({"dump", "cape.qvr", "-o", "cape.qvr"}).status, 2);
  EXPECT_EQ(Qvr({"build", "broken.json", "-o", "broken.json"}).status, 2);
  // Another name of the same file is the input too.
  fs::create_hard_link(work_ / "cape.qvr", work_ / "cape-link.qvr");
  EXPECT_EQ(Qvr({"dump", "cape.qvr", "-o", "cape-link.qvr"}).status, 2);
  fs::remove(work_ / "cape-link.qvr");
  EXPECT_EQ(ReadFileBytes(work_ / "cape.qvr"), SampleFile());
  EXPECT_EQ(Qvr({"dump", "missing.qvr"}).status, 1);
  EXPECT_EQ(Qvr({"diff", "cape.qvr", "missing.qvr"}).status, 2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.json", "cape.qvr", "cut.json", "old.qvr"}));
}


#ifndef _WIN32
// What reads a FIFO gets what was written into it, in a thread of its own.
class CFifoReader {
 public:
  explicit CFifoReader(const fs::path& fifo)
      : thread_([this, fifo] {
          std::ifstream in(fifo, std::ios::binary);
          bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }) {}
  std::string Bytes() {
    thread_.join();
    return bytes_;
  }

 private:
  std::string bytes_;
  std::thread thread_;
};

// A device, a FIFO or a socket named as an output is written into as a stream, as cp writes
// one: never replaced by a file, a failed write a failure.
TEST_F(QvrJsonProcessTest, AFifoOrADeviceNamedAsTheOutputIsWrittenIntoAndStaysWhatItIs) {
  const CapturedRun reference = Qvr({"dump", "cape.qvr"});
  ASSERT_EQ(reference.status, 0);
  const fs::path fifo = work_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CFifoReader dumped(fifo);
  const CapturedRun dump = Qvr({"dump", "cape.qvr", "-o", "pipe"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dumped.Bytes(), reference.out);

  WriteFileText(work_ / "cape.json", reference.out);
  CFifoReader built(fifo);
  const CapturedRun build = Qvr({"build", "cape.json", "-o", "pipe"});
  EXPECT_EQ(build.status, 0) << build.err;
  const Bytes conversion = Convert(SampleFile()).output;
  EXPECT_EQ(built.Bytes(), std::string(conversion.begin(), conversion.end()));

  // convert's output, where a FIFO stands at its name.
  fs::create_directories(work_ / "out");
  ASSERT_EQ(::mkfifo((work_ / "out" / "cape_reformat.qvr").c_str(), 0600), 0);
  CFifoReader converted(work_ / "out" / "cape_reformat.qvr");
  const CapturedRun convert = Qvr({"convert", "cape.qvr", "-o", "out"});
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_EQ(converted.Bytes(), std::string(conversion.begin(), conversion.end()));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_fifo(work_ / "out" / "cape_reformat.qvr"));

  for (const std::vector<std::string>& full :
       {std::vector<std::string>{"dump", "cape.qvr", "-o", "/dev/full"},
        std::vector<std::string>{"build", "cape.json", "-o", "/dev/full"}}) {
    const CapturedRun run = Qvr(full);
    EXPECT_EQ(run.status, 1) << full[0];
    EXPECT_EQ(run.err, "qvr: cannot write /dev/full: No space left on device\n") << full[0];
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// An output that is standard output itself gets the file's bytes alone: the line that says
// where it went would land among them, and is left out, as it is without -o.
TEST_F(QvrJsonProcessTest, AnOutputThatIsStandardOutputGetsNoLineAmongItsBytes) {
  const CapturedRun reference = Qvr({"dump", "cape.qvr"});
  ASSERT_EQ(reference.status, 0);
  WriteFileText(work_ / "cape.json", reference.out);
  const Bytes conversion = Convert(SampleFile()).output;
  const std::string built(conversion.begin(), conversion.end());
  ASSERT_EQ(::mkfifo((work_ / "pipe").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"$0\" build cape.json -o /dev/stdout | cat", built},
      {"\"$0\" dump cape.qvr -o /dev/stdout | cat", reference.out},
      {"\"$0\" build cape.json -o /dev/stdout 2>&1 | cat", built},
      // A FIFO that standard output goes to, named as the output.
      {"cat pipe & \"$0\" build cape.json -o pipe > pipe; wait", built},
      // Standard output sent to a file, named by a link as /dev/stdout is: the file gets the
      // bytes, and the link stays a link (it is not replaced by the output).
      {"ln -s /proc/self/fd/1 out && \"$0\" dump cape.qvr -o out > dumped && test -L out && "
       "rm out && cat dumped",
       reference.out},
      {"ln -s /proc/self/fd/1 out && \"$0\" build cape.json -o out > built && test -L out && "
       "rm out && cat built",
       built},
      {"ln -s /proc/self/fd/2 out && \"$0\" build cape.json -o out 2> built > said && "
       "test -L out && rm out && cat built",
       built},
  };
  for (const auto& [command, bytes] : cases) {
    const CapturedRun run = RunCaptured("/bin/sh", {"-c", command, QVR_TOOL_PATH}, work_, base_);
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_EQ(run.out, bytes) << command;
    EXPECT_EQ(run.err, "") << command;
  }
}
#endif

}  // namespace
}  // namespace qvrtest
