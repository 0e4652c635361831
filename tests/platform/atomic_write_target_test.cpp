// How an output replaces what stands at its path: a long name, a link, an older file's mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

using qvrtest::ReadFileText;
using qvrtest::WriteFileText;

class AtomicWriteTargetTest : public qvrtest::CScratchTest {
 protected:
  bool Write(const fs::path& path, const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return platform::WriteFileAtomically(path.string(), bytes);
  }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(base_), {}));
  }
};

TEST_F(AtomicWriteTargetTest, NameNearTheLengthLimit) {
  const fs::path target = base_ / (std::string(250, 'n') + ".qvr");
  ASSERT_TRUE(Write(target, "new"));
  EXPECT_EQ(ReadFileText(target), "new");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteTargetTest, LinkIsFollowedAndKept) {
  fs::create_directories(base_ / "real");
  const fs::path real = base_ / "real" / "cape_reformat.qvr";
  WriteFileText(real, "old");
  const fs::path link = base_ / "cape_reformat.qvr";
  fs::create_symlink(real, link);
  ASSERT_TRUE(Write(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(real), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "real"), {}), 1);
}

TEST_F(AtomicWriteTargetTest, ReplacedFileKeepsItsMode) {
  const fs::path target = base_ / "cape_reformat.qvr";
  WriteFileText(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(Write(target, "new"));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileText(target), "new");
}

#endif

}  // namespace
