/*
 * Runs one file's conversion and gathers the result for a page, turning exceptions into a reason
 * instead of letting them out. ConvertForPage collects console text through CKeptLines, and an
 * already formatted file goes on to CheckVersion2.
 */
#include "web/page_conversion.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/check.h"

void CKeptLines::Write(ConsoleStream stream, std::string_view text) {
  if (text.empty()) {
    return;
  }
  // A write is kept whole or not at all. The kept bytes never exceed the limit, so the subtraction
  // cannot wrap.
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
  // Lets a line split over writes count once: "a\nb" then "c\n" adds two line ends and leaves no
  // open line, so two lines.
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
    // The image is lent, not moved, because the version 2 check below may still need it.
    result.outcome = ConvertLentImageToSink(fileName, image, sink, console, limits, &notes);
    result.notCarriedOver = std::move(notes.notCarriedOver);
  } catch (...) {
    result.outcome = FileOutcome::kFailed;
    result.reason = ReasonFor(std::current_exception());
    result.notCarriedOver.clear();
  }
  // Taken after the catch, so a failed file also shows the lines written before it failed.
  result.lines = lines.TakeRuns();
  result.omittedLines = lines.OmittedLines();
  if (result.outcome == FileOutcome::kAlreadyFormatted) {
    result.version2 = CheckVersion2(fileName, std::move(image), limits);
  }
  return result;
}

StVersion2Check CheckVersion2(const std::string& fileName, FileImage image,
                              const StLimits& limits) {
  StVersion2Check result;
  CConsole quiet(CConsole::Mode::kDiscard);
  const StImageCheck check = CheckImage(fileName, std::move(image), quiet, limits);
  if (check.failure != nullptr) {
    result.failure = ReasonFor(check.failure);
  } else if (check.version2.has_value() && check.version2->differenceOffset.has_value()) {
    result.differenceOffset = check.version2->differenceOffset;
    result.differenceTagType = check.version2->differenceTagType;
  }
  return result;
}
