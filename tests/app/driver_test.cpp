#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "support/scratch.h"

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

  std::vector<std::string> found = FindClothFiles(directory.string());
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

#ifdef _WIN32
// Listed names go back to the narrow file-open calls in the ANSI code page, so a name must
// survive the trip, and one the code page cannot hold must not turn into a look-alike.
class AnsiNamesTest : public CScratchTest {
 protected:
  void SetUp() override {
    if (::GetACP() != 1252) {
      GTEST_SKIP() << "the names below are chosen for the Western code page";
    }
    CScratchTest::SetUp();
  }
};

TEST_F(AnsiNamesTest, ANameInTheCodePageOpensByItsNarrowPath) {
  WriteFileText(base_ / L"caf\u00e9.qvr", "bytes");
  const std::vector<std::string> found = FindClothFiles(base_.string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("\\caf\xe9.qvr"));
  // The narrow name opens the file.
  std::ifstream in(found[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "bytes");
}

TEST_F(AnsiNamesTest, ANameOutsideTheCodePageFailsTheListing) {
  WriteFileText(base_ / L"\u4e2d.qvr", "x");
  EXPECT_THROW(FindClothFiles(base_.string()), fs::filesystem_error);
}
#endif

}  // namespace
}  // namespace qvrtest
