#include "app/driver.h"

#include <cstdint>
#include <exception>

#include "app/conversion.h"
#include "core/reason.h"
#include "format/visible_text.h"
#include "platform/platform.h"

namespace {

constexpr const char* kFailedLine = "\n{QVR Conv} Failed to read QVR contents.";
constexpr const char* kSkippedLine = "\n{QVR Conv} Skipped '%s': its name cannot be handled.\n";

// The line on standard error that says why a file failed, so that a user who only sees the
// console window learns it too. It starts a line of its own after a driver line that ends
// without one.
std::string ReasonLine(const std::string& path, const std::string& reason, bool afterOpenLine) {
  return std::string(afterOpenLine ? "\n" : "") + "{QVR Conv} " + VisibleText(path) + ": " +
         VisibleText(reason) + "\n";
}

// Every failure of one file ends here, so that the next file is still converted. What the file
// printed is flushed once it is done, so that an interrupted run keeps the lines of every file
// finished before.
FileOutcome ConvertGuarded(const std::string& path, CConsole& console, const std::string& failed,
                           DocumentEnd documentEnd) {
  FileOutcome outcome = FileOutcome::kFailed;
  try {
    std::string writeFailure;
    outcome = ConvertFile(path, console, documentEnd, &writeFailure);
    if (outcome == FileOutcome::kFailed) {
      console.Err(ReasonLine(path, writeFailure, true));  // after the writer's line
    }
  } catch (...) {
    console.Out(failed);
    console.Err(
        ReasonLine(path, ReasonFor(std::current_exception()).Text(), !failed.ends_with('\n')));
    outcome = FileOutcome::kFailed;
  }
  console.Flush();
  return outcome;
}

// A name without a narrow form is shown and passed over: opening what it shows could reach
// another file.
bool ConvertNamed(const platform::StName& file, CConsole& console, const std::string& failed,
                  DocumentEnd documentEnd) {
  if (!file.usable) {
    console.Out(Format(kSkippedLine, VisibleText(file.text).c_str()));
    console.Flush();
    return false;
  }
  return ConvertGuarded(file.text, console, failed, documentEnd) != FileOutcome::kFailed;
}

// The extension in the sense of path decomposition: from the name's last '.', which must not be
// its first character.
bool HasClothExtension(const std::string& name) {
  return name.size() > 4 && name.ends_with(".qvr");
}

}  // namespace

int RunConverter(const std::vector<platform::StName>& arguments, CConsole& console,
                 DocumentEnd lastDocumentEnd) {
  bool allConverted = true;
  if (arguments.size() == 1) {
    console.Out("\n{QVR Conv} Processing Input...\n");
    allConverted = ConvertNamed(arguments.front(), console, kFailedLine, lastDocumentEnd);
  } else {
    allConverted = ConvertDirectory(console, lastDocumentEnd);
  }
  console.Out("\n\nAll operations complete.\n");
  return allConverted ? 0 : 1;
}

bool ConvertDirectory(CConsole& console, DocumentEnd lastDocumentEnd) {
  const std::string executable = platform::ExecutablePath();
  const std::size_t separator = executable.rfind(platform::PathSeparator());
  const std::string directory =
      separator == std::string::npos ? executable : executable.substr(0, separator);
  if (directory.empty()) {
    console.Out("\n{QVR Conv} Could not resolve working directory path.\n");
    return false;
  }

  std::vector<platform::StName> files;
  try {
    files = FindClothFiles(directory);
  } catch (const std::exception&) {
    console.Out(Format("\n{QVR Conv} Could not list the files of directory '%s'.\n",
                       VisibleText(directory).c_str()));
    return false;
  }
  if (files.empty()) {
    console.Out("\n{QVR Conv} Could not locate .qvr files in current directory.\n");
    return true;
  }
  return ConvertClothFiles(files, console, lastDocumentEnd);
}

bool ConvertClothFiles(const std::vector<platform::StName>& files, CConsole& console,
                       DocumentEnd lastDocumentEnd) {
  const auto count = static_cast<std::int32_t>(files.size());
  bool allConverted = true;
  const std::string failedLine = std::string(kFailedLine) + "\n";
  for (std::int32_t i = 0; i < count; ++i) {
    console.Out(Format("\n\n{QVR Conv} Processing file (%d/%d):\n", i + 1, count));
    console.Flush();  // a log of an interrupted run shows which file it was at
    const DocumentEnd documentEnd = i + 1 == count ? lastDocumentEnd : DocumentEnd::kReleased;
    if (!ConvertNamed(files[static_cast<std::size_t>(i)], console, failedLine, documentEnd)) {
      allConverted = false;
    }
  }
  return allConverted;
}

std::vector<platform::StName> FindClothFiles(const std::string& directory) {
  std::vector<platform::StName> found;
  const std::string prefix = directory + platform::PathSeparator();
  for (const platform::StEntry& entry : platform::ListDirectory(directory)) {
    // The name is looked at first, so that an odd entry of another name (a link loop, say)
    // cannot fail the listing. A name that cannot be handled cannot be looked up either.
    const platform::StName& name = entry.name;
    if (!HasClothExtension(name.text)) {
      continue;
    }
    const std::string path = prefix + name.text;
    if (!name.usable || platform::IsRegularFile(path)) {
      found.push_back(platform::StName{path, name.usable});
    }
  }
  return found;
}
