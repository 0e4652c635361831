#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "support/tag_builder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Tests run in parallel processes: each gets a directory of its own.
fs::path ScratchDirectory() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
  const auto processId = ::GetCurrentProcessId();
#else
  const auto processId = ::getpid();
#endif
  return fs::temp_directory_path() / ("qvrconv-" + std::string(info->test_suite_name()) + "-" +
                                      info->name() + "-" + std::to_string(processId));
}

TEST(FindClothFilesTest, SelectsRegularFilesWithTheExactExtension) {
  const fs::path directory = ScratchDirectory();
  fs::remove_all(directory);
  fs::create_directories(directory / "d.qvr");
  for (const char* name : {"a.qvr", "b.QVR", "c.qvr.bak", ".qvr", "e.qvr"}) {
    std::ofstream(directory / name) << "x";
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
  fs::remove_all(directory);
}

TEST(FindClothFilesTest, AMissingDirectoryIsAnError) {
  EXPECT_THROW(FindClothFiles((fs::temp_directory_path() / "qvrconv-no-such-dir").string()),
               fs::filesystem_error);
}

// A name that cannot be handled is passed over with a line of its own; the files around it are
// still converted and the run reports the failure.
TEST(ConvertClothFilesTest, ANameThatCannotBeHandledIsSkipped) {
  const fs::path directory = ScratchDirectory();
  fs::remove_all(directory);
  fs::create_directories(directory);
  const std::string good = (directory / "a.qvr").string();
  {
    const qvrtest::Bytes file = qvrtest::BuildFile(qvrtest::Root({qvrtest::StrTbl({"a"})}));
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  // What it shows names an existing file, which must not be the one converted.
  const std::string shown = (directory / "b\xef\xbf\xbd.qvr").string();
  std::ofstream(shown, std::ios::binary) << "not to be touched";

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
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 3);
  fs::remove_all(directory);
}

}  // namespace
