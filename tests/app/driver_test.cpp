#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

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

  std::vector<std::string> found = FindClothFiles(directory.string());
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

#ifdef _WIN32
// Listed names go back to the narrow file-open calls in the ANSI code page, so a name must
// survive the trip, and one the code page cannot hold must not turn into a look-alike.
class AnsiNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::GetACP() != 1252) {
      GTEST_SKIP() << "the names below are chosen for the Western code page";
    }
    directory_ = ScratchDirectory();
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    if (!directory_.empty()) {
      fs::remove_all(directory_);
    }
  }
  fs::path directory_;
};

TEST_F(AnsiNamesTest, ANameInTheCodePageOpensByItsNarrowPath) {
  std::ofstream(directory_ / L"caf\u00e9.qvr", std::ios::binary) << "bytes";
  const std::vector<std::string> found = FindClothFiles(directory_.string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("\\caf\xe9.qvr"));
  std::ifstream in(found[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "bytes");
}

TEST_F(AnsiNamesTest, ANameOutsideTheCodePageFailsTheListing) {
  std::ofstream(directory_ / L"\u4e2d.qvr", std::ios::binary) << "x";
  EXPECT_THROW(FindClothFiles(directory_.string()), fs::filesystem_error);
}
#endif

}  // namespace
