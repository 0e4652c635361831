#include "app/driver.h"

#include <cstdint>
#include <exception>
#include <filesystem>

#include "app/conversion.h"
#include "platform/platform.h"

namespace {

constexpr const char* kFailedLine = "\n{QVR Conv} Failed to read QVR contents.";

// Every failure of one file ends here, so that the next file is still converted.
FileOutcome ConvertGuarded(const std::string& path, CConsole& console, const std::string& failed) {
  try {
    return ConvertFile(path, console);
  } catch (...) {
    console.Out(failed);
    return FileOutcome::kFailed;
  }
}

}  // namespace

int RunConverter(int argc, const char* const* argv, CConsole& console) {
  bool allConverted = true;
  if (argc == 2) {
    console.Out("\n{QVR Conv} Processing Input...\n");
    allConverted = ConvertGuarded(argv[1], console, kFailedLine) != FileOutcome::kFailed;
  } else {
    allConverted = ConvertDirectory(console);
  }
  console.Out("\n\nAll operations complete.\n");
  return allConverted ? 0 : 1;
}

bool ConvertDirectory(CConsole& console) {
  const std::string executable = platform::ExecutablePath();
  const std::size_t separator = executable.rfind(platform::PathSeparator());
  const std::string directory =
      separator == std::string::npos ? executable : executable.substr(0, separator);
  if (directory.empty()) {
    console.Out("\n{QVR Conv} Could not resolve working directory path.\n");
    return false;
  }

  std::vector<std::string> files;
  try {
    files = FindClothFiles(directory);
  } catch (const std::exception&) {
    console.Out(
        Format("\n{QVR Conv} Could not list the files of directory '%s'.\n", directory.c_str()));
    return false;
  }
  const auto count = static_cast<std::int32_t>(files.size());
  if (count == 0) {
    console.Out("\n{QVR Conv} Could not locate .qvr files in current directory.\n");
    return true;
  }

  bool allConverted = true;
  const std::string failedLine = std::string(kFailedLine) + "\n";
  for (std::int32_t i = 0; i < count; ++i) {
    console.Out(Format("\n\n{QVR Conv} Processing file (%d/%d):\n", i + 1, count));
    if (ConvertGuarded(files[static_cast<std::size_t>(i)], console, failedLine) ==
        FileOutcome::kFailed) {
      allConverted = false;
    }
  }
  return allConverted;
}

std::vector<std::string> FindClothFiles(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const std::string prefix = directory + platform::PathSeparator();
  for (const fs::directory_entry& entry :
       fs::directory_iterator(platform::PathFromNarrow(directory))) {
    // The name is looked at first, so that an odd entry of another name (a link loop, say)
    // cannot fail the listing. The status follows symbolic links; a dangling link is simply
    // not a regular file.
    if (entry.path().extension() != fs::path(".qvr") || !fs::is_regular_file(entry.status())) {
      continue;
    }
    found.push_back(prefix + platform::NarrowFromPath(entry.path().filename()));
  }
  return found;
}
