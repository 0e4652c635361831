#include "web/page_conversion.h"

#include <algorithm>
#include <exception>
#include <utility>

void CKeptLines::Write(ConsoleStream stream, std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (!full_ && text.size() <= byteLimit_ - kept_) {
    kept_ += text.size();
    if (runs_.empty() || runs_.back().stream != stream) {
      runs_.push_back(StConsoleRun{stream, std::string()});
    }
    runs_.back().text.append(text);
    return;
  }
  full_ = true;
  omittedLines_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  omittedOpenLine_ = text.back() != '\n';
}

StPageConversion ConvertForPage(const std::string& fileName, FileImage image, COutputSink& sink,
                                std::size_t lineBytes, const StLimits& limits) {
  StPageConversion result;
  result.outputName = OutputNameFor(fileName);
  CKeptLines lines(lineBytes);
  CConsole console(lines);
  try {
    StConversionNotes notes;
    result.outcome = ConvertImageToSink(fileName, std::move(image), sink, console, limits, &notes);
    result.notCarriedOver = std::move(notes.notCarriedOver);
  } catch (...) {
    result.outcome = FileOutcome::kFailed;
    result.reason = ReasonFor(std::current_exception());
    result.notCarriedOver.clear();
  }
  result.lines = lines.TakeRuns();
  result.omittedLines = lines.OmittedLines();
  return result;
}
