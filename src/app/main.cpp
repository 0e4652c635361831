#include "app/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  CConsole console;
  const int status = RunConverter(argc, argv, console);
  platform::PauseForKey();
  return status;
}
