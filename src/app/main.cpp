#include <vector>

#include "app/driver.h"
#include "app/standard_console.h"
#include "platform/platform.h"

#ifdef _WIN32
#include "platform/windows/wide.h"
#endif

namespace {

int Run(const std::vector<platform::StName>& arguments) {
  platform::ReportFileSizeLimitAsFailure();
  CStandardStreams streams;
  CConsole console(streams);
  // Nothing is converted after the last file: the pause, then the end.
  const int status = RunConverter(arguments, console, DocumentEnd::kLeftToProcessEnd);
  platform::PauseForKey();
  return status;
}

}  // namespace

#ifdef _WIN32
// The wide entry: arguments arrive as the system holds them, whatever the code page.
int wmain(int argc, wchar_t** argv) {
  const platform::windows::CUtf8Console utf8Console;
  std::vector<platform::StName> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(platform::windows::NameFromWide(argv[i]));
  }
  return Run(arguments);  // wmain has no implicit return
}
#else
int main(int argc, char** argv) {
  std::vector<platform::StName> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(platform::StName{argv[i], true});
  }
  return Run(arguments);
}
#endif
