/*
 * Keeps two streams in order by letting only one of them have text waiting: Write empties the
 * other before it takes new text.
 */
#include "app/standard_console.h"

#include "platform/platform.h"

CStandardStreams::~CStandardStreams() {
  Flush();
}

void CStandardStreams::Write(ConsoleStream stream, std::string_view text) {
  if (stream == ConsoleStream::kOut) {
    if (!errBlock_.empty()) {
      WriteErrBlock();
    }
    platform::WriteConsoleText(out_, text);
    outPending_ = true;
    return;
  }
  if (outPending_) {
    std::fflush(out_);
    outPending_ = false;
  }
  errBlock_.append(text);
  // Checked after the append, so a text longer than a block goes out whole, not split.
  if (errBlock_.size() >= kBlockBytes) {
    WriteErrBlock();
  }
}

void CStandardStreams::Flush() {
  if (!errBlock_.empty()) {
    WriteErrBlock();
  }
  std::fflush(out_);
  outPending_ = false;
}

void CStandardStreams::WriteErrBlock() {
  platform::WriteConsoleText(err_, errBlock_);
  std::fflush(err_);
  errBlock_.clear();
}
