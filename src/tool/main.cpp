#include "format/console.h"
#include "tool/commands.h"

int main(int argc, char** argv) {
  CConsole console;
  return RunQvr(argc, argv, console);
}
