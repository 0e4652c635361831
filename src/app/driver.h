#pragma once

#include <string>
#include <vector>

#include "app/conversion.h"
#include "format/console.h"
#include "platform/platform.h"

// The program without its final pause: one argument converts that file, any other count every
// cloth file in the executable's directory. Returns the exit status: 0 when every input was
// converted or already formatted, 1 when any failed or was skipped, or the directory could not
// be listed. `lastDocumentEnd` is for the document of the last file converted: the program
// leaves it to its own end, as nothing but the pause comes after it.
int RunConverter(const std::vector<platform::StName>& arguments, CConsole& console,
                 DocumentEnd lastDocumentEnd = DocumentEnd::kReleased);

// Converts every cloth file in the executable's directory; false when anything failed.
bool ConvertDirectory(CConsole& console, DocumentEnd lastDocumentEnd = DocumentEnd::kReleased);

// The entries of the directory whose extension is exactly ".qvr" and which are regular files, as
// full paths in listing order. An entry whose name cannot be handled is kept, not usable, so
// that it can be reported. A failure of the listing itself leaves as an exception.
std::vector<platform::StName> FindClothFiles(const std::string& directory);

// Converts the files one after another with a counter line each; a file whose name cannot be
// handled is skipped with a line. False when any failed or was skipped.
bool ConvertClothFiles(const std::vector<platform::StName>& files, CConsole& console,
                       DocumentEnd lastDocumentEnd = DocumentEnd::kReleased);
