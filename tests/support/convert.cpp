/*
 * Decodes or converts a file image in memory for a test: LoadDocument lets exceptions through,
 * while Convert turns them into a failed result.
 */
#include "support/convert.h"

namespace qvrtest {

std::unique_ptr<Loaded> LoadDocument(const Bytes& input) {
  auto loaded = std::make_unique<Loaded>();
  loaded->file.path = "in.qvr";
  loaded->file.fileImage.assign(input.begin(), input.end());
  loaded->file.LoadImage(loaded->console);
  return loaded;
}

Converted Convert(const Bytes& input, const std::string& path, std::uint64_t maxOutputBytes) {
  CConsole console(CConsole::Mode::kCapture);
  Converted result;
  try {
    StConversion conversion =
        ConvertImage(path, input, console, StLimits{.maxOutputBytes = maxOutputBytes});
    result.outcome = conversion.outcome;
    result.output = std::move(conversion.output);
  } catch (...) {
    result.threw = true;
    result.outcome = FileOutcome::kFailed;
  }
  // Read after the try block, so lines printed before an exception are kept too.
  result.out = console.CapturedOut();
  result.err = console.CapturedErr();
  return result;
}

}  // namespace qvrtest
