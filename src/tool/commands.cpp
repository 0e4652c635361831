#include "tool/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "app/cloth_writer.h"
#include "app/conversion.h"
#include "core/check.h"
#include "core/conversion.h"
#include "core/inspect.h"
#include "core/reason.h"
#include "format/visible_text.h"
#include "platform/platform.h"
#include "tool/inspect_json.h"
#include "tool/folder_diff.h"
#include "tool/json_commands.h"
#include "tool/json_lines.h"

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

// The files converted at once for a -j: as many as asked, but no more than four per core. More
// threads would only wait for one another, and each costs its stack and its first pool pages,
// so that many small files at -j 1024 would cost far more than at -j 16, and take longer.
unsigned JobsAtOnce(unsigned requested) {
  return std::min(requested, 4 * DefaultJobs());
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
    console_.Flush();  // standard error is written in blocks: the line must show now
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

// The last line of a batch: "4 converted, 1 already version 2, 1 failed", or its JSON summary.
std::string TallyLine(const StTally& tally, const std::string& convertedWord, bool json) {
  if (json) {
    return SummaryLine({{"files", tally.converted + tally.alreadyVersion2 + tally.failed},
                        {"converted", tally.converted},
                        {"already", tally.alreadyVersion2},
                        {"failed", tally.failed}});
  }
  return std::to_string(tally.converted) + " " + convertedWord + ", " +
         std::to_string(tally.alreadyVersion2) + " already version 2, " +
         std::to_string(tally.failed) + " failed\n";
}

// The sizes of the batch's inputs, for its memory budget; 0 for one that cannot be looked at.
std::vector<std::uint64_t> InputSizes(const std::vector<StBatchFile>& files) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(files.size());
  for (const StBatchFile& file : files) {
    sizes.push_back(file.failure.has_value() ? 0 : platform::StatusOf(file.input).bytes);
  }
  return sizes;
}

// Writes a file's kept lines in the order they were made, whichever stream, with every control
// byte that a name from a file or a folder brought in made visible.
class CVisibleLines final : public CConsoleWriter {
 public:
  explicit CVisibleLines(CConsole& target) : target_(target) {}
  void Write(ConsoleStream stream, std::string_view text) override {
    target_.Write(stream, VisibleLines(text));
  }
  void Flush() override { target_.Flush(); }

 private:
  CConsole& target_;
};

// Runs the batch on `jobs` threads and prints each file's lines in input order.
StTally RunBatch(const std::vector<StBatchFile>& files, unsigned jobs, bool progress,
                 bool sharesScreen, const std::function<StFileResult(const StBatchFile&)>& work,
                 CConsole& console) {
  StTally tally;
  CProgress display(files.size(), progress, console);
  CVisibleLines visible(console);
  CConsole shown(visible);
  RunInOrder(
      files.size(), jobs, [&](std::size_t item) { return work(files[item]); },
      [&](std::size_t item, StFileResult& result) {
        const bool hasErr = !result.lines.CapturedErr().empty();
        const bool hidden = (sharesScreen || hasErr) && display.Hide();
        result.lines.ReplayTo(shown);
        // Line by line also into a pipe or a file, so that its reader, or the log of a run that
        // is interrupted, has every file done.
        console.Flush();
        if (hidden) {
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
      [&](std::size_t done) { display.Update(done); }, InputSizes(files), BatchInputBudget());
  display.Hide();
  return tally;
}

// How one file of a check or a conversion ended, for its line of text or its JSON object.
struct StFileReport {
  FileOutcome outcome = FileOutcome::kFailed;
  std::optional<StReason> failure;
  std::string output;         // convert: the output's path, once converted (with -n: would be)
  std::uint32_t version = 0;  // check: the version the tree showed; 0 when it did not tell
  StConversionNotes notes;    // of a file that converts
  // check: where a version-2 file's records encode differently from its bytes, and the tag there
  std::optional<std::uint64_t> differenceOffset;
  std::uint32_t differenceTagType = 0;
};

// The members every file's object begins with: "file" and "outcome".
void WriteFileAndOutcome(CJsonLine& line, const std::string& input, const StFileReport& report) {
  line.Key("file").Text(input);
  line.Key("outcome").Out().String(OutcomeWord(report.outcome));
}

const StConversionNotes* NotesIfConverted(const StFileReport& report) {
  return report.outcome == FileOutcome::kConverted ? &report.notes : nullptr;
}

// "PATH: version 1, converts", "PATH: version 2, reads", "PATH: fails: REASON", ...; or with
// `json` {"file", "outcome", "version", "failure", "notCarriedOver", "readsPastEnd",
// "reencodesDifferently"}.
std::string CheckLine(const std::string& input, const StFileReport& report, bool json) {
  if (json) {
    CJsonLine line;
    WriteFileAndOutcome(line, input, report);
    qvrjson::CJsonOut& out = line.Key("version").Out();
    if (report.version == 0) {
      out.Null();
    } else {
      out.Unsigned(report.version);
    }
    WriteFailure(line.Key("failure"), report.failure);
    WriteNotes(line, NotesIfConverted(report));
    line.Key("reencodesDifferently");
    if (report.differenceOffset.has_value()) {
      out.BeginInlineObject();
      out.Key("offset");
      out.Unsigned(*report.differenceOffset);
      out.Key("type");
      out.Unsigned(report.differenceTagType);
      out.Key("name");
      WriteTypeName(out, report.differenceTagType);
      out.EndObject();
    } else {
      out.Null();
    }
    return line.Take();
  }
  const std::string shown = VisibleText(input);
  switch (report.outcome) {
    case FileOutcome::kFailed:
      return shown + ": " + (report.version == 2 ? "version 2, " : "") +
             "fails: " + VisibleText(report.failure->Text()) + "\n";
    case FileOutcome::kConverted:
      return shown + ": version 1, converts" + NotesSuffix(report.notes) + "\n";
    case FileOutcome::kAlreadyFormatted:
      break;
  }
  if (report.differenceOffset.has_value()) {
    return shown + ": version 2, reads, re-encodes differently from offset " +
           std::to_string(*report.differenceOffset) + " (in a " +
           TagTypeText(report.differenceTagType) + " tag)\n";
  }
  return shown + ": version 2, reads\n";
}

// "converted IN -> OUT", "already version 2: IN", "failed: IN: REASON"; or with `json`
// {"file", "outcome", "output", "failure", "notCarriedOver", "readsPastEnd"}.
std::string ConvertLine(const std::string& input, const StFileReport& report, bool dryRun,
                        bool json) {
  if (json) {
    CJsonLine line;
    WriteFileAndOutcome(line, input, report);
    line.Key("output");
    if (report.outcome == FileOutcome::kConverted) {
      line.Text(report.output);
    } else {
      line.Out().Null();
    }
    WriteFailure(line.Key("failure"), report.failure);
    WriteNotes(line, NotesIfConverted(report));
    return line.Take();
  }
  const std::string shown = VisibleText(input);
  switch (report.outcome) {
    case FileOutcome::kFailed:
      return "failed: " + shown + ": " + VisibleText(report.failure->Text()) + "\n";
    case FileOutcome::kConverted:
      return (dryRun ? "would convert " : "converted ") + shown + " -> " +
             VisibleText(report.output) + NotesSuffix(report.notes) + "\n";
    case FileOutcome::kAlreadyFormatted:
      break;
  }
  return "already version 2: " + shown + "\n";
}

// Ends a file's result: its outcome and its line.
void Settle(StFileResult& result, const std::string& line, const StFileReport& report) {
  result.failed = report.outcome == FileOutcome::kFailed;
  result.converted = report.outcome == FileOutcome::kConverted;
  result.lines.Out(line);
}

// The whole conversion of one file, its output streamed into `sink` as it is encoded: what it
// holds at its peak is its image, its document and a chunk of output, as in the converter. The
// reader's and writer's lines are kept in `lines`; a failure comes back as its reason.
struct StAttempt {
  FileOutcome outcome = FileOutcome::kFailed;
  std::optional<StReason> failure;
  StConversionNotes notes;  // of a converted file
};

// A worker's room for the files it reads, kept from one file to the next: the next is read into
// pages already mapped, which the system need not zero again. Room beyond kKeptImageBytes goes
// back once a file is done, so that a thread holds no more for a file long gone. Each worker
// has its own (platform::PerThread).
class CWorkerImage {
 public:
  static constexpr std::size_t kKeptImageBytes = 64u << 20;

  FileImage& Image() { return image_; }
  ~CWorkerImage() = default;
  void Done() {
    if (image_.capacity() > kKeptImageBytes) {
      FileImage().swap(image_);
    }
  }

 private:
  FileImage image_;
};

StAttempt Attempt(const std::string& path, COutputSink& sink, CConsole& lines) {
  StAttempt attempt;
  CWorkerImage& workerImage = platform::PerThread<CWorkerImage>();
  FileImage& image = workerImage.Image();
  if (const auto failure = ReadInputFile(path, image)) {
    attempt.failure = StReason{*failure};
    return attempt;
  }
  try {
    attempt.outcome = ConvertLentImageToSink(path, image, sink, lines, StLimits{}, &attempt.notes);
  } catch (...) {
    attempt.outcome = FileOutcome::kFailed;
    attempt.failure = ReasonFor(std::current_exception());
  }
  workerImage.Done();
  return attempt;
}

StFileReport CheckReport(const StBatchFile& file) {
  StFileReport report;
  if (file.failure.has_value()) {
    report.failure = StReason{*file.failure};
    return report;
  }
  CWorkerImage& workerImage = platform::PerThread<CWorkerImage>();
  FileImage& image = workerImage.Image();
  if (const auto failure = ReadInputFile(file.input, image)) {
    report.failure = StReason{*failure};
    return report;
  }
  CConsole quiet(CConsole::Mode::kDiscard);
  const StImageCheck check = CheckLentImage(file.input, image, quiet);
  workerImage.Done();
  report.version = check.version;
  if (check.failure != nullptr) {
    report.failure = ReasonFor(check.failure);
  } else if (check.version == 1) {
    report.outcome = FileOutcome::kConverted;
    report.notes = check.notes;
  } else {
    report.outcome = FileOutcome::kAlreadyFormatted;
    report.differenceOffset = check.version2->differenceOffset;
    report.differenceTagType = check.version2->differenceTagType;
  }
  return report;
}

StFileResult CheckOne(const StBatchFile& file, bool json) {
  StFileResult result;
  const StFileReport report = CheckReport(file);
  Settle(result, CheckLine(file.input, report, json), report);
  return result;
}

StFileResult ConvertOne(const StBatchFile& file, const StConvertOptions& options) {
  StFileResult result;
  StFileReport report;
  auto settle = [&] {
    Settle(result, ConvertLine(file.input, report, options.dryRun, options.json), report);
    return std::move(result);
  };
  if (file.failure.has_value()) {
    report.failure = StReason{*file.failure};
    return settle();
  }
  // With -v the reader's and writer's lines come first, in the order they were made.
  CConsole quiet(CConsole::Mode::kDiscard);
  CConsole& lines = options.verbose ? result.lines : quiet;
  report.output = file.output;
  if (options.dryRun) {
    CDiscardSink nowhere;
    StAttempt attempt = Attempt(file.input, nowhere, lines);
    report.outcome = attempt.outcome;
    report.failure = std::move(attempt.failure);
    report.notes = std::move(attempt.notes);
    return settle();
  }
  auto sink =
      std::make_shared<CAtomicFileSink>(file.output, options.selection.outputDir.has_value(),
                                        EStreamTarget::kWriteWhenComplete);
  StAttempt attempt = Attempt(file.input, *sink, lines);
  report.outcome = attempt.outcome;
  report.failure = std::move(attempt.failure);
  report.notes = std::move(attempt.notes);
  if (attempt.outcome != FileOutcome::kConverted) {
    return settle();
  }
  // The output is synced and put in place off the worker, which goes on with the next file; the
  // file's line says how that ended.
  result.finish = [sink, input = file.input, report = std::move(report), dryRun = options.dryRun,
                   json = options.json](StFileResult& done) mutable {
    if (const auto failure = sink->Commit()) {
      report.outcome = FileOutcome::kFailed;
      report.failure = StReason{*failure};
    }
    Settle(done, ConvertLine(input, report, dryRun, json), report);
  };
  return result;
}

// -o names a folder: an empty name (an unset variable in a script) would be the root's, and a
// file cannot hold the outputs.
std::string OutputFolderProblem(const std::string& folder) {
  if (folder.empty()) {
    return "needs the name of a folder, not an empty one";
  }
  const platform::PathKind kind = platform::StatusOf(folder).kind;
  if (kind != platform::PathKind::kMissing && kind != platform::PathKind::kFolder &&
      kind != platform::PathKind::kUnknown) {
    return "names " + VisibleText(folder) + ", which is not a folder";
  }
  return "";
}

// A usage error: its reason on one line, then the usage of the command (or of the program).
int UsageError(const std::string& reason, const CLI::App& command, CConsole& console) {
  console.Err("qvr: " + reason + "\n" + command.help(command.get_parent() == nullptr ? "" : "qvr"));
  return kUsageError;
}

}  // namespace

int RunInfo(const std::string& path, const StInfoOptions& options, CConsole& console) {
  FileImage image;
  if (const auto failure = ReadInputFile(path, image)) {
    if (options.json) {
      console.Out(
          JsonText({{"file", path}, {"error", {{"offset", nullptr}, {"reason", *failure}}}}));
    } else {
      console.Out("error: " + VisibleText(path) + ": " + *failure + "\n");
    }
    return 1;
  }
  const StInspection inspection = Inspect(path, std::move(image), InspectPayloads::kDecodeAll);
  if (options.json) {
    console.Out(JsonText(InspectionJson(inspection)));
  } else {
    StInspectionTextOptions text;
    text.withTree = !options.summaryOnly;
    text.maxDepth = options.depth;
    console.Out(InspectionText(inspection, text));
  }
  return inspection.error.has_value() ? 1 : 0;
}

int RunCheck(const StCheckOptions& options, CConsole& console) {
  // A check writes nothing: its files are given no outputs.
  StSelection selection = options.selection;
  selection.withOutputs = false;
  const StTally tally = RunBatch(
      SelectFiles(selection), options.jobs, false, false,
      [&](const StBatchFile& file) { return CheckOne(file, options.json); }, console);
  console.Out(TallyLine(tally, "to convert", options.json));
  return tally.failed == 0 ? 0 : 1;
}

int RunConvert(const StConvertOptions& options, CConsole& console) {
  const StTally tally = RunBatch(
      SelectFiles(options.selection), options.jobs, options.progress, options.progressSharesScreen,
      [&](const StBatchFile& file) { return ConvertOne(file, options); }, console);
  console.Out(TallyLine(tally, options.dryRun ? "to convert" : "converted", options.json));
  return tally.failed == 0 ? 0 : 1;
}

int RunQvr(int argc, const char* const* argv, CConsole& console) {
  CLI::App app{
      "Inspects, checks and converts cloth-simulation files (.qvr) of format version 1 "
      "to version 2.",
      "qvr"};
  app.set_version_flag("--version", std::string("qvr ") + QVR_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  qvr convert mods -r -o converted       every .qvr file below mods, into converted\n"
      "  qvr check mods -r --json > mods.jsonl  a JSON object a file, then a summary, for "
      "scripts\n"
      "  qvr diff game_1.0 game_1.1 -r          which files of two folders differ, and where\n"
      "\n"
      "'qvr help COMMAND' (or 'qvr COMMAND --help') shows what a command takes.");

  std::string infoFile;
  StInfoOptions infoOptions;
  CLI::App* info = app.add_subcommand("info", "Show the tag tree of a file and a summary");
  info->add_option("FILE", infoFile, "A cloth file of format version 1 or 2")->required();
  CLI::Option* jsonFlag = info->add_flag("--json", infoOptions.json, "Print one JSON object");
  info->add_option("--depth", infoOptions.depth,
                   "Show the tree down to this depth only (0: the root alone)")
      ->check(CLI::NonNegativeNumber)
      ->excludes(jsonFlag);
  info->add_flag("--summary", infoOptions.summaryOnly, "Show the summary alone, without the tree")
      ->excludes(jsonFlag);

  StCheckOptions checkOptions;
  checkOptions.jobs = DefaultJobs();
  CLI::App* check =
      app.add_subcommand("check", "Convert in memory and tell for each file whether it converts");
  check
      ->add_option("PATH", checkOptions.selection.paths,
                   "Files, and folders whose .qvr files are checked")
      ->required();
  check->add_flag("-r,--recursive", checkOptions.selection.recursive,
                  "Also the .qvr files in the subfolders of the named folders");
  check
      ->add_option("-j,--jobs", checkOptions.jobs,
                   "Check this many files at once (at most four per core)")
      ->check(CLI::Range(1u, 1024u));
  check->add_flag("--json", checkOptions.json,
                  "Print one JSON object a file (JSON Lines), then a summary object");
  check->footer("Example: qvr check mods -r --json > report.jsonl");

  StConvertOptions options;
  options.jobs = DefaultJobs();
  std::string outputDir;
  CLI::App* convert = app.add_subcommand("convert", "Convert files from version 1 to version 2");
  convert
      ->add_option("PATH", options.selection.paths,
                   "Files, and folders whose .qvr files are converted")
      ->required();
  CLI::Option* outputOption =
      convert->add_option("-o,--output", outputDir, "Write the outputs under this folder")
          ->check(CLI::Validator([](std::string& folder) { return OutputFolderProblem(folder); },
                                 "FOLDER"));
  convert->add_flag("-r,--recursive", options.selection.recursive,
                    "Also the .qvr files in the subfolders of the named folders");
  convert
      ->add_option("-j,--jobs", options.jobs,
                   "Convert this many files at once (at most four per core)")
      ->check(CLI::Range(1u, 1024u));
  convert->add_flag("-n,--dry-run", options.dryRun, "Show what would be written; write nothing");
  CLI::Option* verboseFlag = convert->add_flag(
      "-v,--verbose", options.verbose, "Show the reader's and writer's lines of every file");
  convert
      ->add_flag("--json", options.json,
                 "Print one JSON object a file (JSON Lines), then a summary object")
      ->excludes(verboseFlag);
  convert->footer("Example: qvr convert mods -r -o converted --json > converted.jsonl");

  // The JSON form of a file (docs/json-format.md).
  std::string dumpFile;
  std::string dumpOutput;
  CLI::App* dump = app.add_subcommand(
      "dump", "Write a file's content as JSON: a version-1 file as its conversion holds it");
  dump->add_option("FILE", dumpFile, "A cloth file of format version 1 or 2")->required();
  const CLI::Validator outputFile([](std::string& path) { return OutputFileProblem(path); },
                                  "FILE");
  CLI::Option* dumpOutputOption =
      dump->add_option("-o,--output", dumpOutput, "Write the JSON to this file, not to the screen")
          ->check(outputFile);
  std::string buildFile;
  std::string buildOutput;
  CLI::App* build =
      app.add_subcommand("build", "Write the version-2 cloth file that a JSON document describes");
  build->add_option("FILE", buildFile, "A JSON document as qvr dump writes it")->required();
  build->add_option("-o,--output", buildOutput, "The cloth file to write")
      ->required()
      ->check(outputFile);
  StDiffOptions diffOptions;
  diffOptions.jobs = DefaultJobs();
  CLI::App* diff = app.add_subcommand(
      "diff",
      "Show where the content of two files differs, by its place in their JSON, or which files "
      "of two folders differ (exit status 0 when equal, 1 when different, 2 when a file cannot "
      "be read)");
  diff->add_option("A", diffOptions.a, "A cloth file of format version 1 or 2, or a folder")
      ->required();
  diff->add_option("B", diffOptions.b, "Another, or another folder")->required();
  diff->add_flag("-r,--recursive", diffOptions.recursive,
                 "Of two folders: also the .qvr files in their subfolders");
  diff->add_option("-j,--jobs", diffOptions.jobs,
                   "Of two folders: compare this many pairs of files at once (at most four per "
                   "core)")
      ->check(CLI::Range(1u, 1024u));
  diff->add_flag("--json", diffOptions.json,
                 "Print one JSON object; of two folders, one a file (JSON Lines), then a summary "
                 "object");
  diff->footer("Example: qvr diff game_1.0 game_1.1 -r   (which files an update changed, and how)");

  // "/?" and "help" ask for the help, as Windows users and others are used to: "qvr help
  // convert" is "qvr convert --help".
  std::vector<std::string> arguments;
  for (int i = argc - 1; i > 0; --i) {
    arguments.emplace_back(argv[i] == std::string_view("/?") ? "--help" : argv[i]);
  }
  if (!arguments.empty() && arguments.back() == "help") {
    arguments.back() = "--help";
    if (arguments.size() > 1) {
      std::swap(arguments[arguments.size() - 1], arguments[arguments.size() - 2]);
    }
  }
  try {
    app.parse(arguments);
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
    for (CLI::App* command : {info, check, convert, dump, build, diff}) {
      if (command->parsed()) {
        failing = command;
      }
    }
    return UsageError(error.what(), *failing, console);
  }

  if (info->parsed()) {
    return RunInfo(infoFile, infoOptions, console);
  }
  if (check->parsed()) {
    checkOptions.jobs = JobsAtOnce(checkOptions.jobs);
    return RunCheck(checkOptions, console);
  }
  if (dump->parsed()) {
    return RunDump(
        dumpFile,
        dumpOutputOption->count() != 0 ? std::optional<std::string>(dumpOutput) : std::nullopt,
        console);
  }
  if (build->parsed()) {
    return RunBuild(buildFile, buildOutput, console);
  }
  if (diff->parsed()) {
    const bool folders[2] = {platform::StatusOf(diffOptions.a).kind == platform::PathKind::kFolder,
                             platform::StatusOf(diffOptions.b).kind == platform::PathKind::kFolder};
    if (folders[0] != folders[1]) {
      const std::string& folder = folders[0] ? diffOptions.a : diffOptions.b;
      const std::string& other = folders[0] ? diffOptions.b : diffOptions.a;
      return UsageError("diff compares two files or two folders: " + VisibleText(folder) +
                            " is a folder, " + VisibleText(other) + " is not",
                        *diff, console);
    }
    if (!folders[0]) {
      return RunDiff(diffOptions.a, diffOptions.b, diffOptions.json, console);
    }
    diffOptions.jobs = JobsAtOnce(diffOptions.jobs);
    return RunFolderDiff(diffOptions, console);
  }
  if (outputOption->count() != 0) {
    options.selection.outputDir = outputDir;
  }
  options.progress = IsTerminal(stderr);
  options.progressSharesScreen = IsTerminal(stdout);
  options.jobs = JobsAtOnce(options.jobs);
  return RunConvert(options, console);
}
