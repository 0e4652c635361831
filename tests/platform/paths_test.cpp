// What the platform layer tells of paths and folders, on each system through its own calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::PathKind;

// Each test lays out its own small tree under base_ and passes it to the platform calls as plain
// strings, which At makes from a path relative to base_.
class PathsTest : public qvrtest::CScratchTest {
 protected:
  std::string At(const fs::path& relative) const { return (base_ / relative).string(); }
};

TEST_F(PathsTest, StatusOfTellsWhatStandsAtAPathLinksFollowed) {
  qvrtest::WriteFileText(base_ / "file.qvr", "12345");
  fs::create_directories(base_ / "folder");
  struct Case {
    const char* path;
    PathKind kind;
    std::uint64_t bytes;
  };
  // A folder or a missing path is expected to report 0 bytes. The last case has its parent missing
  // as well, which must read the same as a missing last name.
  std::vector<Case> cases = {
      {"file.qvr", PathKind::kFile, 5},
      {"folder", PathKind::kFolder, 0},
      {"missing", PathKind::kMissing, 0},
      {"missing/deeper.qvr", PathKind::kMissing, 0},
  };
#ifndef _WIN32
  fs::create_symlink(base_ / "file.qvr", base_ / "link.qvr");
  fs::create_symlink(base_ / "folder", base_ / "folderlink");
  // The link itself exists, but StatusOf follows it to a target that does not, so the answer is
  // kMissing.
  fs::create_symlink(base_ / "missing", base_ / "dangling.qvr");
  // A path below a regular file fails with ENOTDIR on POSIX systems, not ENOENT, and must count as
  // missing too.
  cases.insert(cases.end(), {{"link.qvr", PathKind::kFile, 5},
                             {"folderlink", PathKind::kFolder, 0},
                             {"dangling.qvr", PathKind::kMissing, 0},
                             {"file.qvr/below", PathKind::kMissing, 0}});
  EXPECT_EQ(platform::StatusOf("/dev/null").kind, PathKind::kOther);
#endif
  for (const Case& c : cases) {
    const platform::StPathStatus status = platform::StatusOf(At(c.path));
    EXPECT_EQ(status.kind, c.kind) << c.path;
    EXPECT_EQ(status.bytes, c.bytes) << c.path;
  }
}

TEST_F(PathsTest, ListingMarksFoldersButNotLinksToThem) {
  qvrtest::WriteFileText(base_ / "file.qvr", "x");
  fs::create_directories(base_ / "folder");
  std::vector<std::string> folders;
  std::vector<std::string> others;
#ifndef _WIN32
  fs::create_symlink(base_ / "folder", base_ / "folderlink");
#endif
  for (const platform::StEntry& entry : platform::ListDirectory(base_.string())) {
    EXPECT_TRUE(entry.name.usable);
    (entry.folder ? folders : others).push_back(entry.name.text);
  }
  // A directory is listed in no set order, so the names are sorted before they are compared. The
  // one expected folder needs no sorting.
  std::sort(others.begin(), others.end());
  EXPECT_EQ(folders, std::vector<std::string>{"folder"});
#ifndef _WIN32
  EXPECT_EQ(others, (std::vector<std::string>{"file.qvr", "folderlink"}));
#else
  EXPECT_EQ(others, std::vector<std::string>{"file.qvr"});
#endif
}

TEST_F(PathsTest, MakeFoldersMakesEveryMissingOneOrSaysWhyNot) {
  std::string failure;
  // Deeper than the 260 characters Windows allows a path that is not in its long form.
  fs::path deep = "made";
  // Five names of 60 characters, each with its separator, after "made" give 4 + 5 * 61 = 309
  // characters below base_, while no single name comes near the usual limit of 255.
  for (int i = 0; i < 5; ++i) {
    deep /= std::string(60, static_cast<char>('a' + i));
  }
  ASSERT_TRUE(platform::MakeFolders(At(deep), failure)) << failure;
  EXPECT_EQ(platform::StatusOf(At(deep)).kind, PathKind::kFolder);
  // Folders that already stand are a success, so a caller need not look first.
  EXPECT_TRUE(platform::MakeFolders(At(deep), failure)) << "once more: " << failure;

  qvrtest::WriteFileText(base_ / "blocker", "x");
  // A file stands where a folder is needed: the call must fail, give a reason, and leave that file
  // as it was.
  EXPECT_FALSE(platform::MakeFolders(At(fs::path("blocker") / "below"), failure));
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(platform::StatusOf(At("blocker")).kind, PathKind::kFile);
}

TEST(PathIdentityTest, OneKeyForEverySpellingOfAPath) {
  const std::string plain = platform::PathIdentity("a/c.qvr");
  // "." drops out and "b/.." cancels itself, which leaves a/c.qvr.
  EXPECT_EQ(platform::PathIdentity("a/./b/../c.qvr"), plain);
  EXPECT_EQ(platform::PathIdentity((fs::current_path() / "a" / "c.qvr").string()), plain);
  EXPECT_NE(platform::PathIdentity("a/d.qvr"), plain);
#ifdef _WIN32
  EXPECT_EQ(platform::PathIdentity("A\\C.QVR"), plain);  // Windows names match in any case
#else
  EXPECT_NE(platform::PathIdentity("A/C.QVR"), plain);
#endif
}

}  // namespace
