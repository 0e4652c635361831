#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "support/scratch.h"
#include "support/tag_builder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvrtest {
namespace {

namespace fs = std::filesystem;

class FindClothFilesTest : public CScratchTest {};

TEST_F(FindClothFilesTest, SelectsRegularFilesWithTheExactExtension) {
  const fs::path& directory = base_;
  fs::create_directories(directory / "d.qvr");
  for (const char* name : {"a.qvr", "b.QVR", "c.qvr.bak", ".qvr", "e.qvr"}) {
    WriteFileText(directory / name, "x");
  }
  std::vector<std::string> expected = {"a.qvr", "e.qvr"};
#ifndef _WIN32
  // Symbolic links are followed; a dangling one is not a regular file. (Creating links on
  // Windows needs a privilege that users rarely have.)
  fs::create_symlink(directory / "e.qvr", directory / "link.qvr");
  fs::create_symlink(directory / "missing", directory / "dangling.qvr");
  // A link loop of another name is never looked at, so it cannot fail the listing.
  fs::create_symlink(directory / "loop2", directory / "loop1");
  fs::create_symlink(directory / "loop1", directory / "loop2");
  expected.push_back("link.qvr");
#endif

  std::vector<std::string> found;
  for (const platform::StName& file : FindClothFiles(directory.string())) {
    EXPECT_TRUE(file.usable) << file.text;
    found.push_back(file.text);
  }
  std::sort(found.begin(), found.end());
  const std::string prefix = directory.string() + platform::PathSeparator();
  for (std::string& name : expected) {
    name = prefix + name;
  }
  EXPECT_EQ(found, expected);
}

TEST_F(FindClothFilesTest, AMissingDirectoryIsAnError) {
  EXPECT_THROW(FindClothFiles((base_ / "no-such-dir").string()), fs::filesystem_error);
}

// A name that cannot be handled is passed over with a line of its own; the files around it are
// still converted and the run reports the failure.
class ConvertClothFilesTest : public CScratchTest {};

TEST_F(ConvertClothFilesTest, ANameThatCannotBeHandledIsSkipped) {
  const fs::path& directory = base_;
  const std::string good = (directory / "a.qvr").string();
  WriteFileBytes(good, BuildFile(Root({StrTbl({"a"})})));
  // What it shows names an existing file, which must not be the one converted.
  const std::string shown = (directory / "b\xef\xbf\xbd.qvr").string();
  WriteFileText(shown, "not to be touched");

  CConsole console(CConsole::Mode::kCapture);
  const bool converted = ConvertClothFiles({{good, true}, {shown, false}, {good, true}}, console);
  EXPECT_FALSE(converted);
  const std::string& out = console.CapturedOut();
  const std::string skipped =
      "\n\n{QVR Conv} Processing file (2/3):\n\n{QVR Conv} Skipped '" + shown +
      "': its name cannot be handled.\n\n\n{QVR Conv} Processing file (3/3):";
  EXPECT_NE(out.find(skipped), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed to read"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(directory / "a_reformat.qvr"));
  // a.qvr, its output and the file the name shows: nothing else was written.
  EXPECT_EQ(NamesIn(directory).size(), 3u);
}

}  // namespace
}  // namespace qvrtest
