#include "tool/names.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

constexpr std::string_view kOutputEnding = "_reformat.qvr";

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where the extension begins, or npos: the last '.', unless it is the name's first character.
std::size_t ExtensionStart(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

bool IsWindowsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Where a Windows path's file-name part begins: after its last separator, or after a drive's
// colon ("C:*.qvr").
std::size_t WindowsNameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsWindowsSeparator(path[i - 1])) {
      return i;
    }
  }
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// The length of the UTF-8 character that begins at `at`: a byte that begins none stands alone.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80 &&
         (static_cast<unsigned char>(text[at]) & 0xC0) == 0xC0 && length < 4) {
    ++length;
  }
  return length;
}

// The usual walk with one way back: a '*' first matches nothing and takes one character more
// each time the rest fails. Names are short, and the walk never nests.
bool MatchesPlainly(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starMatched = 0;  // where in the name the last '*' stopped matching
  while (n < name.size()) {
    const std::size_t length = CharacterLength(name, n);
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += length;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starMatched = n;
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      starMatched += CharacterLength(name, starMatched);
      n = starMatched;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) {
      return path.substr(i);
    }
  }
  return path;
}

bool HasClothExtension(std::string_view fileName) {
  const std::size_t start = ExtensionStart(fileName);
  if (start == std::string_view::npos || fileName.size() - start != 4) {
    return false;
  }
  return std::equal(fileName.begin() + static_cast<std::ptrdiff_t>(start), fileName.end(),
                    std::string_view(".qvr").begin(),
                    [](char a, char b) { return LowerAscii(a) == b; });
}

std::string ToolOutputName(std::string_view fileName) {
  const std::size_t start = ExtensionStart(fileName);
  std::string name(fileName.substr(0, start));
  return name.append(kOutputEnding);
}

bool MatchesWildcard(std::string_view pattern, std::string_view fileName) {
  if (MatchesPlainly(pattern, fileName)) {
    return true;
  }
  return pattern.ends_with(".*") && MatchesPlainly(pattern.substr(0, pattern.size() - 2), fileName);
}

std::vector<std::string> ExpandWildcards(
    const std::vector<std::string>& arguments,
    const std::function<std::vector<std::string>(const std::string&)>& namesIn) {
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    const std::size_t nameStart = WindowsNameStart(argument);
    const std::string folder = argument.substr(0, nameStart);
    const std::string pattern = argument.substr(nameStart);
    if (argument.starts_with('-') || argument == "/?" || !HasWildcard(pattern) ||
        HasWildcard(folder)) {
      expanded.push_back(argument);
      continue;
    }
    std::vector<std::string> matches;
    for (const std::string& name : namesIn(folder)) {
      if (name != "." && name != ".." && MatchesWildcard(pattern, name)) {
        matches.push_back(name);
      }
    }
    if (matches.empty()) {
      expanded.push_back(argument);
      continue;
    }
    std::sort(matches.begin(), matches.end());
    for (const std::string& name : matches) {
      // A name that begins with '-' is still a file, not an option.
      expanded.push_back(folder.empty() && name.starts_with('-') ? ".\\" + name : folder + name);
    }
  }
  return expanded;
}
