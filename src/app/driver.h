#pragma once

#include <string>
#include <vector>

#include "format/console.h"

// The program without its final pause: one argument converts that file, any other count every
// cloth file in the executable's directory. Returns the exit status: 0 when every input was
// converted or already formatted, 1 when any failed or the directory could not be listed.
int RunConverter(int argc, const char* const* argv, CConsole& console);

// Converts every cloth file in the executable's directory; false when anything failed.
bool ConvertDirectory(CConsole& console);

// The full paths of the regular files directly in the directory whose extension is exactly
// ".qvr", in listing order. A failure of the listing itself leaves as an exception.
std::vector<std::string> FindClothFiles(const std::string& directory);
