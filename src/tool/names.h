#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How qvr selects and names files. Its rules look at a file's name alone and take an extension
// in any case, as Windows does; the converter keeps rules of its own (app/driver.h,
// core/conversion.h).

// The file-name part of a path: what follows its last separator.
std::string_view FileNameOf(std::string_view path);

// Whether a file name's extension is ".qvr" in any case. The extension is that of path
// decomposition: from the name's last '.', which must not be its first character.
bool HasClothExtension(std::string_view fileName);

// The output's name for an input's file name: its extension, in any case, becomes
// "_reformat.qvr"; a name without one gets "_reformat.qvr" appended.
std::string ToolOutputName(std::string_view fileName);

// Whether a file name matches a pattern of the Windows console's wildcards: '*' stands for any
// run of characters, '?' for one character; the letters A to Z match in either case, and a
// pattern that ends in ".*" also matches the name without that part ("*.*" matches every name).
bool MatchesWildcard(std::string_view pattern, std::string_view fileName);

// The arguments as a Windows console program expands them: one whose file-name part holds '*'
// or '?' stands for the entries of its folder that match, in name order, each with the folder
// part as written; one that matches nothing stays as it is. An option ("-j", "--output") and the
// help request "/?" are kept. Paths are split with both of Windows' separators. `namesIn` lists
// a folder as written ("" for the current one), and lists nothing for one it cannot read.
std::vector<std::string> ExpandWildcards(
    const std::vector<std::string>& arguments,
    const std::function<std::vector<std::string>(const std::string&)>& namesIn);
