#include <string>
#include <vector>

#include "app/standard_console.h"
#include "format/console.h"
#include "tool/commands.h"

#include "platform/platform.h"

#ifdef _WIN32
#include "platform/windows/wide.h"
#include "tool/names.h"

namespace {

// The names in a folder as a wildcard is matched against them; none for a folder that cannot be
// listed, and none that cannot be handled, since what can be shown of it may name another file.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  try {
    for (const platform::StEntry& entry : platform::ListDirectory(folder.empty() ? "." : folder)) {
      if (entry.name.usable) {
        names.push_back(entry.name.text);
      }
    }
  } catch (const std::exception&) {
    names.clear();
  }
  return names;
}

}  // namespace

// The wide entry: arguments arrive as the system holds them and are passed on in UTF-8, like
// every path of the program. One without a UTF-8 form is refused: what can be shown of it may
// name another file.
int wmain(int argc, wchar_t** argv) {
  const platform::windows::CUtf8Console utf8Console;
  CStandardStreams streams;
  CConsole console(streams);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const platform::StName name = platform::windows::NameFromWide(argv[i]);
    if (!name.usable) {
      console.Err("qvr: the argument '" + name.text +
                  "' cannot be handled: it has no UTF-8 form\n");
      return kUsageError;
    }
    arguments.push_back(name.text);
  }
  // No shell expands wildcards for a Windows program: it does so itself.
  arguments = ExpandWildcards(arguments, NamesIn);
  std::vector<const char*> pointers{"qvr"};
  for (const std::string& argument : arguments) {
    pointers.push_back(argument.c_str());
  }
  return RunQvr(static_cast<int>(pointers.size()), pointers.data(), console);
}
#else
int main(int argc, char** argv) {
  platform::ReportFileSizeLimitAsFailure();
  CStandardStreams streams;
  CConsole console(streams);
  return RunQvr(argc, argv, console);
}
#endif
