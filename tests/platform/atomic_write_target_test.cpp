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

// A link at the output's name is replaced by the new file, never followed: what it points to (a
// file, a directory, nothing) stays as it was, and the new file takes no mode from the link.
TEST_F(AtomicWriteTargetTest, LinksAreReplacedNeverFollowed) {
  fs::create_directories(base_ / "real" / "dir");
  const fs::path file = base_ / "real" / "cape.qvr";
  WriteFileText(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const struct {
    const char* name;
    fs::path target;
  } links[] = {{"to_file.qvr", file},
               {"to_directory.qvr", base_ / "real" / "dir"},
               {"dangling.qvr", base_ / "real" / "none.qvr"}};
  for (const auto& link : links) {
    const fs::path path = base_ / link.name;
    fs::create_symlink(link.target, path);
    ASSERT_TRUE(Write(path, "new")) << link.name;
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << link.name;
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << link.name;
    EXPECT_EQ(ReadFileText(path), "new") << link.name;
  }
  EXPECT_EQ(ReadFileText(file), "old");
  EXPECT_TRUE(fs::is_empty(base_ / "real" / "dir"));
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "real"), {}), 2);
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
