// The closing pause as a user at a terminal meets it: the converter waits for a key only when
// both its input and its output are the terminal, and whatever ends the wait (a key, an interrupt,
// a hang-up) leaves the terminal in the mode it found it in, with nothing of the key left over.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/wait.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "support/fixtures.h"
#include "support/pty.h"
#include "support/scratch.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machine may be loaded, and the sanitizers slow the start of the program.
constexpr auto kTimeout = 60s;
constexpr const char* kPrompt = "Press any key to continue . . . ";
constexpr const char* kClosingLine = "All operations complete.";

class TerminalProcessTest : public CScratchTest {
 protected:
  // The converter asked for a file that is not there: a whole run that writes no file and ends
  // with exit status 1.
  std::unique_ptr<CPtyProcess> Start(CPtyProcess::Output output) {
    return std::make_unique<CPtyProcess>(
        std::vector<std::string>{QVR_CONVERTER_PATH, "missing.qvr"}, base_.string(), output);
  }

  // Starts the converter on the terminal and returns it once it waits for a key.
  std::unique_ptr<CPtyProcess> StartWaiting() {
    auto run = Start(CPtyProcess::Output::kTerminal);
    EXPECT_TRUE(run->ReadUntil(kPrompt, kTimeout)) << run->Shown();
    EXPECT_NE(run->Shown().find(kClosingLine), std::string::npos) << run->Shown();
    return run;
  }
};

struct KeyCase {
  const char* name;
  const char* bytes;
};

void PrintTo(const KeyCase& key, std::ostream* out) {
  *out << key.name;
}

class KeyTest : public TerminalProcessTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, EndsTheWaitAndLeavesTheTerminalAsItWas) {
  const auto run = StartWaiting();
  // It waits: a while after the prompt it still runs.
  EXPECT_FALSE(run->WaitForExit(300ms).has_value());
  run->Type(GetParam().bytes);
  const std::optional<int> status = run->WaitForExit(kTimeout);
  ASSERT_TRUE(status.has_value()) << "still waiting after the key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(ModeDifference(run->ModeBefore(), run->ModeNow()), "");
  EXPECT_EQ(run->PendingInput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(KeyCase{"Letter", "x"},
                      // With line editing off, the end-of-input key is a key like any other.
                      KeyCase{"EndOfInput", "\x04"},
                      // One key, three bytes: none may be left for the shell to read.
                      KeyCase{"ArrowKey", "\x1b[A"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct SignalCase {
  const char* name;
  int signal;
  const char* typed;  // the key that sends it, or nullptr: it comes from another process
};

void PrintTo(const SignalCase& ending, std::ostream* out) {
  *out << ending.name;
}

class SignalTest : public TerminalProcessTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, RestoresTheTerminalAndEndsByTheSignal) {
  const SignalCase& ending = GetParam();
  const auto run = StartWaiting();
  if (ending.typed != nullptr) {
    run->Type(ending.typed);
  } else {
    ASSERT_EQ(::kill(run->Pid(), ending.signal), 0);
  }
  const std::optional<int> status = run->WaitForExit(kTimeout);
  ASSERT_TRUE(status.has_value()) << "still waiting after the signal";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == ending.signal) << *status;
  EXPECT_EQ(ModeDifference(run->ModeBefore(), run->ModeNow()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"InterruptKey", SIGINT, "\x03"},
                                           SignalCase{"HangUp", SIGHUP, nullptr},
                                           SignalCase{"Terminate", SIGTERM, nullptr}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TerminalProcessTest, ATerminalThatHangsUpEndsTheWait) {
  const auto run = StartWaiting();
  run->HangUp();
  const std::optional<int> status = run->WaitForExit(kTimeout);
  ASSERT_TRUE(status.has_value()) << "still waiting after the hang-up";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
}

TEST_F(TerminalProcessTest, DoesNotWaitWithItsOutputPiped) {
  const auto run = Start(CPtyProcess::Output::kPipe);
  const std::optional<int> status = run->WaitForExit(kTimeout);
  ASSERT_TRUE(status.has_value()) << "waits with its output piped";
  const std::string piped = run->ReadPipe(kTimeout);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_TRUE(piped.ends_with(std::string(kClosingLine) + "\n")) << piped;
  EXPECT_EQ(run->Shown().find(kPrompt), std::string::npos) << run->Shown();
  EXPECT_EQ(ModeDifference(run->ModeBefore(), run->ModeNow()), "");
}

// Standard error is written in blocks; on the terminal each warning still shows after the
// reader's lines before it and before the driver's line after it.
TEST_F(TerminalProcessTest, WarningsShowInTheirPlace) {
  WriteFileBytes(
      base_ / "odd.qvr",
      BuildFile(Root({StrTbl({"a"}), MakeTag(kTagCtLocalRange), MakeTag(kTagColMeshLinkSubObj)})));
  CPtyProcess run({QVR_CONVERTER_PATH, "odd.qvr"}, base_.string(), CPtyProcess::Output::kTerminal);
  ASSERT_TRUE(run.ReadUntil(kPrompt, kTimeout)) << run.Shown();
  std::size_t at = 0;
  for (const char* line : {"Total Strings: 1", "tag type: 15.", "tag type: 40.",
                           "File reformat saved to", kClosingLine}) {
    const std::size_t found = run.Shown().find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in order in:\n" << run.Shown();
    at = found;
  }
  run.Type("x");
  ASSERT_TRUE(run.WaitForExit(kTimeout).has_value());
}

// A job started in the background of its terminal (`qvrconv cape.qvr &`) cannot read a key: it
// must end on its own rather than be stopped for touching the terminal.
TEST_F(TerminalProcessTest, DoesNotWaitInTheBackground) {
  CPtyProcess shell({"/bin/sh", "-c", "set -m; \"$0\" missing.qvr & wait $!; echo \"ended $?.\"",
                     QVR_CONVERTER_PATH},
                    base_.string(), CPtyProcess::Output::kTerminal);
  EXPECT_TRUE(shell.ReadUntil("ended 1.", kTimeout)) << shell.Shown();
  EXPECT_EQ(shell.Shown().find(kPrompt), std::string::npos) << shell.Shown();
  const std::optional<int> status = shell.WaitForExit(kTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(ModeDifference(shell.ModeBefore(), shell.ModeNow()), "");
}

}  // namespace
}  // namespace qvrtest

#endif  // _WIN32
