// A kept console gives back both streams as they came, so that a tool printing a file's lines
// after the fact shows a warning where it was made.

#include "format/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

class CRecordingWriter final : public CConsoleWriter {
 public:
  void Write(ConsoleStream stream, std::string_view text) override {
    written.push_back((stream == ConsoleStream::kOut ? "out:" : "err:") + std::string(text));
  }
  void Flush() override { written.push_back("flush"); }

  std::vector<std::string> written;
};

TEST(ConsoleTest, AKeptConsoleReplaysBothStreamsInTheOrderTheyCame) {
  CConsole kept;
  kept.Out("a");
  kept.Out("b");
  kept.Err("warning");
  kept.Out("");
  kept.Out("c");
  kept.Err("x");
  kept.Err("y");
  EXPECT_EQ(kept.CapturedOut(), "abc");
  EXPECT_EQ(kept.CapturedErr(), "warningxy");

  CRecordingWriter writer;
  CConsole shown(writer);
  kept.ReplayTo(shown);
  shown.Flush();
  EXPECT_EQ(writer.written,
            (std::vector<std::string>{"out:ab", "err:warning", "out:c", "err:xy", "flush"}));
}

}  // namespace
