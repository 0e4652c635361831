#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(FindClothFilesTest, SelectsRegularFilesWithTheExactExtension) {
  const fs::path directory = fs::temp_directory_path() / "qvrconv-find-test";
  fs::remove_all(directory);
  fs::create_directories(directory / "d.qvr");
  for (const char* name : {"a.qvr", "b.QVR", "c.qvr.bak", ".qvr", "e.qvr"}) {
    std::ofstream(directory / name) << "x";
  }
  fs::create_symlink(directory / "e.qvr", directory / "link.qvr");
  fs::create_symlink(directory / "missing", directory / "dangling.qvr");

  std::vector<std::string> found = FindClothFiles(directory.string());
  std::sort(found.begin(), found.end());
  const std::string prefix = directory.string() + "/";
  EXPECT_EQ(found,
            (std::vector<std::string>{prefix + "a.qvr", prefix + "e.qvr", prefix + "link.qvr"}));
  fs::remove_all(directory);
}

TEST(FindClothFilesTest, AMissingDirectoryIsAnError) {
  EXPECT_THROW(FindClothFiles((fs::temp_directory_path() / "qvrconv-no-such-dir").string()),
               fs::filesystem_error);
}

}  // namespace
