#pragma once

#include <string>
#include <string_view>

// Text from a file (a name, a reason that quotes one, a path found in a folder) as it may be shown
// on a terminal: control bytes (below 0x20 and 0x7F), the C1 controls U+0080 to U+009F and bytes
// that are not UTF-8 become `\xNN`, so that no name can move the cursor, set the window's title
// or clear the screen, and what it holds stays visible.
std::string VisibleText(std::string_view text);

// The same for whole console lines: their own line ends and tabs stay.
std::string VisibleLines(std::string_view text);
