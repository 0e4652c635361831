#include "tool/commands.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/conversion.h"
#include "platform/platform.h"
#include "tool/inspect.h"
#include "tool/reason.h"

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#ifndef QVR_VERSION
#define QVR_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return ::_isatty(::_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// Text for a terminal; invalid UTF-8 in names from a file is replaced rather than refused.
std::string JsonText(const nlohmann::ordered_json& json) {
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// One line on standard error that shows how far a batch is, drawn only once the batch has
// taken longer than a moment and only when a user watches a terminal.
class CProgress {
 public:
  CProgress(std::size_t total, bool enabled, CConsole& console)
      : total_(total), enabled_(enabled), console_(console), start_(Clock::now()) {}

  // Called often; redraws a few times a second at most.
  void Update(std::size_t done) {
    const Clock::time_point now = Clock::now();
    if (!enabled_ || now - start_ < std::chrono::seconds(1) ||
        now - drawn_ < std::chrono::milliseconds(100)) {
      return;
    }
    drawn_ = now;
    Draw(done);
  }

  // Takes the line away for the lines of a file, which may go to the same terminal.
  bool Hide() {
    if (width_ == 0) {
      return false;
    }
    console_.Err("\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
    return true;
  }

  void Draw(std::size_t done) {
    const std::string line =
        "qvr: " + std::to_string(done) + " of " + std::to_string(total_) + " files done";
    console_.Err("\r" + line);
    width_ = std::max(width_, line.size());
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t total_;
  bool enabled_;
  CConsole& console_;
  Clock::time_point start_;
  Clock::time_point drawn_;
  std::size_t width_ = 0;  // of the line on screen, 0 when none is
};

// How the files of a batch ended.
struct StTally {
  std::size_t converted = 0;
  std::size_t alreadyVersion2 = 0;
  std::size_t failed = 0;
};

// Runs the batch on `jobs` threads and prints each file's lines in input order.
StTally RunBatch(const std::vector<StBatchFile>& files, unsigned jobs, bool progress,
                 bool sharesScreen, const std::function<StFileResult(const StBatchFile&)>& work,
                 CConsole& console) {
  StTally tally;
  CProgress display(files.size(), progress, console);
  RunInOrder(
      files.size(), jobs, [&](std::size_t item) { return work(files[item]); },
      [&](std::size_t item, StFileResult& result) {
        const bool shown = (sharesScreen || !result.err.empty()) && display.Hide();
        if (!result.err.empty()) {
          console.Err(result.err);
        }
        console.Out(result.out);
        if (shown) {
          display.Draw(item + 1);
        }
        display.Update(item + 1);
        if (result.failed) {
          ++tally.failed;
        } else if (result.converted) {
          ++tally.converted;
        } else {
          ++tally.alreadyVersion2;
        }
      },
      [&](std::size_t done) { display.Update(done); });
  display.Hide();
  return tally;
}

// The whole conversion of one file in memory: the version-2 bytes, or the reason it failed.
struct StAttempt {
  std::optional<StConversion> conversion;
  std::string failure;
  std::string out;  // the reader's and writer's lines
  std::string err;
};

StAttempt Attempt(const std::string& path) {
  StAttempt attempt;
  StInputImage image = ReadInputFile(path);
  if (image.failure.has_value()) {
    attempt.failure = *image.failure;
    return attempt;
  }
  CConsole lines(CConsole::Mode::kCapture);
  try {
    attempt.conversion = DecodeAndEncodeImage(path, std::move(image.bytes), lines);
  } catch (...) {
    attempt.failure = ReasonFor(std::current_exception()).Text();
  }
  attempt.out = lines.CapturedOut();
  attempt.err = lines.CapturedErr();
  return attempt;
}

StFileResult CheckOne(const StBatchFile& file) {
  StFileResult result;
  if (file.failure.has_value()) {
    result.failed = true;
    result.out = file.input + ": fails: " + *file.failure + "\n";
    return result;
  }
  StInputImage image = ReadInputFile(file.input);
  if (image.failure.has_value()) {
    result.failed = true;
    result.out = file.input + ": fails: " + *image.failure + "\n";
    return result;
  }
  CConsole lines(CConsole::Mode::kCapture);
  const StImageCheck check = CheckImage(file.input, std::move(image.bytes), lines);
  const std::string version = check.version == 2 ? "version 2, " : "";
  if (check.failure != nullptr) {
    result.failed = true;
    result.out = file.input + ": " + version + "fails: " + ReasonFor(check.failure).Text() + "\n";
  } else if (check.version == 1) {
    result.converted = true;
    result.out = file.input + ": version 1, converts\n";
  } else if (const auto& offset = check.version2->differenceOffset) {
    result.out = file.input + ": version 2, reads, re-encodes differently from offset " +
                 std::to_string(*offset) + " (in a " +
                 TagTypeText(check.version2->differenceTagType) + " tag)\n";
  } else {
    result.out = file.input + ": version 2, reads\n";
  }
  return result;
}

// Writes a converted file where the batch puts it; the reason when it cannot.
std::optional<std::string> WriteOutput(const std::string& output, const Payload& bytes,
                                       bool makeFolder) {
  if (makeFolder) {
    std::error_code error;
    const fs::path folder = platform::PathFromNarrow(output).parent_path();
    fs::create_directories(folder, error);
    if (error) {
      return "cannot create the folder " + platform::NarrowFromPath(folder) + ": " +
             error.message();
    }
  }
  if (!platform::WriteFileAtomically(output, bytes)) {
    return "cannot write " + output;
  }
  return std::nullopt;
}

StFileResult ConvertOne(const StBatchFile& file, const StConvertOptions& options) {
  StFileResult result;
  auto fail = [&](const std::string& reason) {
    result.failed = true;
    result.out += "failed: " + file.input + ": " + reason + "\n";
    return result;
  };
  if (file.failure.has_value()) {
    return fail(*file.failure);
  }
  StAttempt attempt = Attempt(file.input);
  if (options.verbose) {
    result.out = std::move(attempt.out);
    result.err = std::move(attempt.err);
  }
  if (!attempt.conversion.has_value()) {
    return fail(attempt.failure);
  }
  if (attempt.conversion->outcome == FileOutcome::kAlreadyFormatted) {
    result.out += "already version 2: " + file.input + "\n";
    return result;
  }
  if (options.dryRun) {
    result.converted = true;
    result.out += "would convert " + file.input + " -> " + file.output + "\n";
    return result;
  }
  if (const auto failure = WriteOutput(file.output, attempt.conversion->output,
                                       options.selection.outputDir.has_value())) {
    return fail(*failure);
  }
  result.converted = true;
  result.out += "converted " + file.input + " -> " + file.output + "\n";
  return result;
}

}  // namespace

StInputImage ReadInputFile(const std::string& path) {
  StInputImage image;
  std::error_code error;
  const fs::file_status status = fs::status(platform::PathFromNarrow(path), error);
  if (!fs::exists(status)) {
    image.failure = "no such file";
  } else if (fs::is_directory(status)) {
    image.failure = "is a folder, not a file";
  } else if (!platform::ReadWholeFile(path, image.bytes)) {
    image.bytes.clear();
    image.failure = "cannot be read";
  }
  return image;
}

int RunInfo(const std::string& path, bool json, CConsole& console) {
  StInputImage image = ReadInputFile(path);
  if (image.failure.has_value()) {
    if (json) {
      console.Out(
          JsonText({{"file", path}, {"error", {{"offset", nullptr}, {"reason", *image.failure}}}}));
    } else {
      console.Out("error: " + *image.failure + "\n");
    }
    return 1;
  }
  const StInspection inspection = Inspect(path, std::move(image.bytes));
  console.Out(json ? JsonText(InspectionJson(inspection)) : InspectionText(inspection));
  return inspection.error.has_value() ? 1 : 0;
}

int RunCheck(const std::vector<std::string>& paths, unsigned jobs, CConsole& console) {
  StSelection selection;
  selection.paths = paths;
  const StTally tally = RunBatch(SelectFiles(selection), jobs, false, false, CheckOne, console);
  return tally.failed == 0 ? 0 : 1;
}

int RunConvert(const StConvertOptions& options, CConsole& console) {
  const StTally tally = RunBatch(
      SelectFiles(options.selection), options.jobs, options.progress, options.progressSharesScreen,
      [&](const StBatchFile& file) { return ConvertOne(file, options); }, console);
  const std::string tail = std::to_string(tally.alreadyVersion2) + " already version 2, " +
                           std::to_string(tally.failed) + " failed\n";
  console.Out(options.dryRun ? std::to_string(tally.converted) + " to convert, " + tail
                             : std::to_string(tally.converted) + " converted, " + tail);
  return tally.failed == 0 ? 0 : 1;
}

int RunQvr(int argc, const char* const* argv, CConsole& console) {
  CLI::App app{
      "Inspects, checks and converts cloth-simulation files (.qvr) of format version 1 "
      "to version 2.",
      "qvr"};
  app.set_version_flag("--version", std::string("qvr ") + QVR_VERSION);
  app.require_subcommand(1);

  std::string infoFile;
  bool json = false;
  CLI::App* info = app.add_subcommand("info", "Show the tag tree of a file and a summary");
  info->add_option("FILE", infoFile, "A cloth file of format version 1 or 2")->required();
  info->add_flag("--json", json, "Print one JSON object");

  std::vector<std::string> checkPaths;
  CLI::App* check =
      app.add_subcommand("check", "Convert in memory and tell for each file whether it converts");
  check->add_option("PATH", checkPaths, "Files, and folders whose .qvr files are checked")
      ->required();

  StConvertOptions options;
  options.jobs = DefaultJobs();
  std::string outputDir;
  CLI::App* convert = app.add_subcommand("convert", "Convert files from version 1 to version 2");
  convert
      ->add_option("PATH", options.selection.paths,
                   "Files, and folders whose .qvr files are converted")
      ->required();
  CLI::Option* outputOption =
      convert->add_option("-o,--output", outputDir, "Write the outputs under this folder");
  convert->add_flag("-r,--recursive", options.selection.recursive,
                    "Also the .qvr files in the subfolders of the named folders");
  convert->add_option("-j,--jobs", options.jobs, "Convert this many files at once")
      ->check(CLI::Range(1u, 1024u));
  convert->add_flag("-n,--dry-run", options.dryRun, "Show what would be written; write nothing");
  convert->add_flag("-v,--verbose", options.verbose,
                    "Show the reader's and writer's lines of every file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& request) {
    // --help, --help-all and --version: their text, exit status 0.
    std::ostringstream out;
    std::ostringstream err;
    const int status = app.exit(request, out, err);
    console.Out(out.str());
    return status;
  } catch (const CLI::ParseError& error) {
    // The usage of the command that was being parsed, or of the program.
    const CLI::App* failing = &app;
    for (CLI::App* command : {info, check, convert}) {
      if (command->parsed()) {
        failing = command;
      }
    }
    console.Err("qvr: " + std::string(error.what()) + "\n" +
                failing->help(failing == &app ? "" : "qvr"));
    return kUsageError;
  }

  if (info->parsed()) {
    return RunInfo(infoFile, json, console);
  }
  if (check->parsed()) {
    return RunCheck(checkPaths, DefaultJobs(), console);
  }
  if (outputOption->count() != 0) {
    options.selection.outputDir = outputDir;
  }
  options.progress = IsTerminal(stderr);
  options.progressSharesScreen = IsTerminal(stdout);
  return RunConvert(options, console);
}
