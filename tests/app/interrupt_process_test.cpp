// Both programs ended from outside while they write a large output: by the interrupt key, a
// request to terminate, SIGKILL, or the reader of their output going away. Nothing but the
// inputs and complete outputs may be left, and the lines of the files finished before stay.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "support/tag_builder.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A version-1 file whose output is about `megabytes` MiB: a string table of strings of 1 MiB,
// which encoding copies at once, so that nearly all of the conversion's time is the write.
Bytes LargeFile(std::size_t megabytes, char letter) {
  return BuildFile(
      Root({StrTbl(std::vector<std::string>(megabytes, std::string(1u << 20, letter)))}));
}
Bytes SmallFile() {
  return BuildFile(Root({StrTbl({"a"})}));
}

// A program started in a folder, its standard input on /dev/null, standard error discarded,
// standard output to a file or a pipe; at a low priority, so that the test watching it
// acts before it has moved on.
class CStarted {
 public:
  CStarted(const std::vector<std::string>& argv, const fs::path& directory, int outDescriptor) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Not the lowest: beside the other tests of a busy machine it would hardly run at all.
      ::setpriority(PRIO_PROCESS, 0, 10);
      // As a shell starts it, whatever the test runner ignores.
      for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(each, SIG_DFL);
      }
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int nothing = ::open("/dev/null", O_RDWR);
      ::dup2(nothing, 0);
      ::dup2(outDescriptor, 1);
      ::dup2(nothing, 2);
      if (::chdir(directory.c_str()) != 0) {
        ::_exit(126);
      }
      std::vector<char*> args;
      for (const std::string& each : argv) {
        args.push_back(const_cast<char*>(each.c_str()));
      }
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~CStarted() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  CStarted(const CStarted&) = delete;
  CStarted& operator=(const CStarted&) = delete;

  pid_t Pid() const { return pid_; }

  // How many temporary files of `folder`, unnamed or named, that already hold a megabyte the
  // program has open: it is then writing as many large outputs.
  int Writing(const fs::path& folder) const {
    int writing = 0;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if ((target.starts_with(folder.string() + "/#") ||
           target.starts_with(folder.string() + "/.qvrconv-")) &&
          fs::file_size(entry.path(), error) >= (1u << 20) && !error) {
        ++writing;
      }
    }
    return writing;
  }

  // The processor time the program has had, in seconds.
  double ProcessorSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // After the name in parentheses: the state (field 3), ..., utime (14) and stime (15).
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
      return 0;
    }
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
      if (number >= 14) {
        ticks += std::stod(field);
      }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Waits until the program writes a large output; false when it ends first or has had a minute
  // of processor time. At the lowest priority on a busy machine (the sanitizer build's tests on
  // two cores) it may wait long for its turn, which does not count.
  bool WaitUntilWriting(const fs::path& folder) const {
    const auto lastResort = std::chrono::steady_clock::now() + 15min;
    auto nextLook = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < lastResort) {
      if (Writing(folder) > 0) {
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        return false;  // ended: the test cannot go on (the destructor has nothing to wait for)
      }
      if (std::chrono::steady_clock::now() >= nextLook) {
        if (ProcessorSeconds() > 60) {
          return false;
        }
        nextLook = std::chrono::steady_clock::now() + 50ms;
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }

  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// A version-2 file is complete when its size is the root's total size.
bool IsCompleteOutput(const fs::path& path) {
  const Bytes bytes = ReadFileBytes(path);
  return bytes.size() >= 12 && ReadU32(bytes, 8) == bytes.size();
}

class InterruptProcessTest : public CScratchTest {
 protected:
  // Every entry of the folder is one of the inputs or a complete output; the names of the
  // outputs.
  std::vector<std::string> OutputsBesideInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> outputs;
    for (const std::string& name : NamesIn(base_)) {
      if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) {
        continue;
      }
      EXPECT_TRUE(name.ends_with("_reformat.qvr") && IsCompleteOutput(base_ / name)) << name;
      outputs.push_back(name);
    }
    return outputs;
  }
};

struct EndingCase {
  const char* name;
  bool tool;  // qvr convert, or the converter on one file
  int signal;
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
  *out << ending.name;
}

class EndingTest : public InterruptProcessTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, DuringTheWriteLeavesOnlyTheInputs) {
  const EndingCase& ending = GetParam();
  WriteFileBytes(base_ / "big.qvr", LargeFile(32, 'b'));
  const int log = ::open((base_ / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#ifdef QVR_TOOL_PATH
  const std::vector<std::string> argv =
      ending.tool ? std::vector<std::string>{QVR_TOOL_PATH, "convert", "big.qvr"}
                  : std::vector<std::string>{QVR_CONVERTER_PATH, "big.qvr"};
#else
  if (ending.tool) {
    GTEST_SKIP() << "built without the tool";
  }
  const std::vector<std::string> argv{QVR_CONVERTER_PATH, "big.qvr"};
#endif
  CStarted run(argv, base_, log);
  ::close(log);
  ASSERT_TRUE(run.WaitUntilWriting(base_)) << "never wrote";
  ASSERT_EQ(::kill(run.Pid(), ending.signal), 0);
  const int status = run.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
  EXPECT_EQ(NamesIn(base_), (std::vector<std::string>{"big.qvr", "log.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingTest,
                         ::testing::Values(EndingCase{"ConverterInterrupted", false, SIGINT},
                                           EndingCase{"ConverterTerminated", false, SIGTERM},
                                           EndingCase{"ConverterKilled", false, SIGKILL},
                                           EndingCase{"ToolInterrupted", true, SIGINT},
                                           EndingCase{"ToolTerminated", true, SIGTERM},
                                           EndingCase{"ToolKilled", true, SIGKILL}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

#ifdef QVR_TOOL_PATH
// `qvr convert -v -j 2 ... | head -1`: the first file's lines find no reader while the second,
// larger file is still converted and written.
TEST_F(InterruptProcessTest, AClosedPipeEndsTheToolWithOnlyCompleteOutputs) {
  WriteFileBytes(base_ / "a.qvr", SmallFile());
  WriteFileBytes(base_ / "b.qvr", LargeFile(32, 'b'));
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ::close(pipe[0]);
  CStarted run({QVR_TOOL_PATH, "convert", "-v", "-j", "2", "a.qvr", "b.qvr"}, base_, pipe[1]);
  ::close(pipe[1]);
  const int status = run.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  const std::vector<std::string> outputs = OutputsBesideInputs({"a.qvr", "b.qvr"});
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "a_reformat.qvr"), outputs.end());
}
#endif

// `qvrconv > log` ended in the middle of a batch: the log holds the lines of every file done.
TEST_F(InterruptProcessTest, TheLogOfAnInterruptedConverterHoldsTheFilesDone) {
  const fs::path tool = base_ / "tool";
  fs::create_directories(tool);
  fs::copy_file(QVR_CONVERTER_PATH, tool / "qvrconv");
  const std::vector<std::string> inputs = {"a.qvr", "b.qvr", "c.qvr", "d.qvr"};
  for (const std::string& name : inputs) {
    WriteFileBytes(tool / name, SmallFile());
  }
  // The files are converted in listing order: the last one listed is made large.
  std::string last;
  for (const auto& entry : fs::directory_iterator(tool)) {
    if (entry.path().extension() == ".qvr") {
      last = entry.path().filename().string();
    }
  }
  WriteFileBytes(tool / last, LargeFile(32, 'z'));

  const int log = ::open((base_ / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CStarted run({(tool / "qvrconv").string()}, base_, log);
  ::close(log);
  ASSERT_TRUE(run.WaitUntilWriting(tool)) << "never wrote";
  ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
  const int status = run.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

  const std::string text = ReadFileText(base_ / "log.txt");
  std::size_t saved = 0;
  for (const std::string& name : inputs) {
    const std::string output = name.substr(0, 1) + "_reformat.qvr";
    if (name == last) {
      EXPECT_FALSE(fs::exists(tool / output));
      continue;
    }
    EXPECT_TRUE(IsCompleteOutput(tool / output)) << output;
    const std::string line =
        "\n{QVR Conv} File reformat saved to '" + (tool / output).string() + "\n'\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    ++saved;
  }
  EXPECT_EQ(saved, 3u);
  EXPECT_NE(text.find("Processing file (4/4)"), std::string::npos) << text;
}

}  // namespace
}  // namespace qvrtest

#endif  // _WIN32
