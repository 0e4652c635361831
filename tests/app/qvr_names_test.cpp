// How the qvr tool names and selects files, and how it expands wildcards on Windows: pure
// functions, the same on every system.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/carried_over.h"
#include "tool/names.h"

namespace qvrtest {
namespace {

TEST(ToolNamesTest, TheLastExtensionInAnyCaseBecomesTheOutputEnding) {
  // Only the last extension is dropped, whatever it is, so "a.qvr.bak" keeps its ".qvr". The new
  // ending is lower case even for "UPPER.QVR", and a name that already ends in "_reformat" gets a
  // second one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cape.qvr", "cape_reformat.qvr"},
      {"UPPER.QVR", "UPPER_reformat.qvr"},
      {"Cape.Qvr", "Cape_reformat.qvr"},
      {"my.qvrmod.qvr", "my.qvrmod_reformat.qvr"},
      {"a.qvr.bak", "a.qvr_reformat.qvr"},
      {"cape.bin", "cape_reformat.qvr"},
      {"cape", "cape_reformat.qvr"},
      {".qvr", ".qvr_reformat.qvr"},  // a name whose only '.' comes first has no extension
      {"cape_reformat.qvr", "cape_reformat_reformat.qvr"},
      {"плащ.qvr", "плащ_reformat.qvr"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(ToolOutputName(input), output) << input;
  }
}

TEST(ToolNamesTest, ClothFilesHaveTheExtensionInAnyCase) {
  // "..qvr" counts because its last '.' is not its first character; ".qvr" below is all name and
  // no extension.
  for (const char* name : {"a.qvr", "b.QVR", "c.Qvr", "my.qvrmod.qvr", "..qvr", "плащ.qvr"}) {
    EXPECT_TRUE(HasClothExtension(name)) << name;
  }
  // The last extension decides and must match whole: ".bak" after ".qvr", a longer "qvrx" and a
  // shorter "qv" all fail.
  for (const char* name : {".qvr", "qvr", "c.qvr.bak", "d.qvrx", "e.qv", "f_qvr", ""}) {
    EXPECT_FALSE(HasClothExtension(name)) << name;
  }
}

TEST(ToolNamesTest, FileNameOfAPath) {
  EXPECT_EQ(FileNameOf("cape.qvr"), "cape.qvr");
  // A folder that is itself named like a cloth file must not be taken for the file.
  EXPECT_EQ(FileNameOf("mods/a.qvr/cape.qvr"), "cape.qvr");
  EXPECT_EQ(FileNameOf("mods/"), "");
#ifdef _WIN32
  // Elsewhere a backslash is an ordinary character of a file name, so this holds on Windows only.
  EXPECT_EQ(FileNameOf("C:\\mods\\a.qvr\\cape.qvr"), "cape.qvr");
#endif
}

TEST(WildcardTest, MatchesAsTheWindowsConsoleDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern has to cover the whole name: "*a*b" fails on "xaxxbx" because of the final x. A '?'
  // takes one character, not one byte, and needs one to be there. "*.*" and "cape.*" also accept
  // names without a '.', yet "cape.*" does not stretch to "capes".
  const Case cases[] = {
      {"*.qvr", "cape.qvr", true},
      {"*.qvr", "CAPE.QVR", true},
      {"*.QVR", "cape.qvr", true},
      {"*.qvr", "cape.qvr.bak", false},
      {"*.qvr", ".qvr", true},
      {"*", "anything", true},
      {"*.*", "noextension", true},
      {"cape.*", "cape", true},
      {"cape.*", "capes", false},
      {"c?pe.qvr", "cape.qvr", true},
      {"c?pe.qvr", "cpe.qvr", false},
      {"?.qvr", "п.qvr", true},  // one character, though two bytes
      {"??.qvr", "п.qvr", false},
      {"п*", "плащ.qvr", true},
      {"*a*b*", "xaxxbx", true},
      {"*a*b", "xaxxbx", false},
      {"a**b", "ab", true},
      {"cape.qvr", "cape.qvr", true},
      {"", "", true},
      {"?", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(WildcardTest, ArgumentsExpandToTheMatchingEntriesOfTheirFolder) {
  // The keys are the folder parts of the arguments with their separator kept; an argument without
  // a folder looks under the empty key.
  const std::map<std::string, std::vector<std::string>> folders = {
      {"", {"b.qvr", "A.QVR", "notes.txt", "-dash.qvr", "sub"}},
      {"C:\\mods\\", {"cape.qvr", "rope.qvr"}},
      {"mods/", {"x.qvr"}},
  };
  std::vector<std::string> listed;
  // Stands in for the file system, so Windows paths can be tried on every system; an unknown
  // folder simply has no entries. Each call is recorded, repeats included, for the check at the
  // end.
  auto namesIn = [&](const std::string& folder) {
    listed.push_back(folder);
    const auto found = folders.find(folder);
    return found == folders.end() ? std::vector<std::string>{} : found->second;
  };
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> expanded;
  };
  // Matches come out sorted, not in the order of the listing. "-dash.qvr" gets ".\\" in front,
  // since it would otherwise read as an option, and folders such as "sub" match like files do.
  const Case cases[] = {
      {{"check", "*.qvr"}, {"check", ".\\-dash.qvr", "A.QVR", "b.qvr"}},
      {{"convert", "C:\\mods\\*.qvr", "-o", "out"},
       {"convert", "C:\\mods\\cape.qvr", "C:\\mods\\rope.qvr", "-o", "out"}},
      {{"mods/?.qvr"}, {"mods/x.qvr"}},
      {{"s*"}, {"sub"}},
      // Nothing matches: the argument stays, to fail as a missing file.
      {{"none*.qvr", "C:\\mods\\*.txt"}, {"none*.qvr", "C:\\mods\\*.txt"}},
      // Options, the help request and wildcards in a folder's part are left alone.
      {{"-j", "/?", "--output=*", "m*\\x.qvr"}, {"-j", "/?", "--output=*", "m*\\x.qvr"}},
      {{"cape.qvr"}, {"cape.qvr"}},
  };
  // The calls add up in listed over all the cases, so the order of the cases is part of the last
  // check: the empty key comes up three times, as a folder is listed anew for each argument.
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandWildcards(c.arguments, namesIn), c.expanded) << c.arguments.back();
  }
  // Only arguments with a wildcard make the folder be listed.
  EXPECT_EQ(listed, (std::vector<std::string>{"", "C:\\mods\\", "mods/", "", "", "C:\\mods\\"}));
}

TEST(NotCarriedOverTextTest, CountsTheTagsAndNamesTheirTypes) {
  EXPECT_EQ(NotCarriedOverText({}), "");
  EXPECT_EQ(NotCarriedOverText({{45, 1, 100}}), "1 tag not carried over: SimMesh_Wind");
  // A type without a name is shown by its number.
  EXPECT_EQ(NotCarriedOverText({{45, 1, 100}, {65535, 1, 300}}),
            "2 tags not carried over: SimMesh_Wind, type 65535");
  std::vector<StNotCarriedOver> many;
  // Eight types, 63 to 70, with two tags each give 16 tags. Five types are listed, up to 67, and
  // the remaining three are counted as types, though the opening number counts tags.
  for (std::uint32_t type = 63; type < 71; ++type) {
    many.push_back({type, 2, 0});
  }
  EXPECT_EQ(NotCarriedOverText(many),
            "16 tags not carried over: type 63, type 64, type 65, type 66, type 67 and 3 more "
            "types");
}

}  // namespace
}  // namespace qvrtest
