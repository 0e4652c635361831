// How an output replaces what stands at its path: a long name, a link, an older file's mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AtomicWriteTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::temp_directory_path() /
            ("qvr-target-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  bool Write(const fs::path& path, const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return platform::WriteFileAtomically(path.string(), bytes);
  }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(base_), {}));
  }

  fs::path base_;
};

TEST_F(AtomicWriteTargetTest, NameNearTheLengthLimit) {
  const fs::path target = base_ / (std::string(250, 'n') + ".qvr");
  ASSERT_TRUE(Write(target, "new"));
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteTargetTest, LinkIsFollowedAndKept) {
  fs::create_directories(base_ / "real");
  const fs::path real = base_ / "real" / "cape_reformat.qvr";
  std::ofstream(real) << "old";
  const fs::path link = base_ / "cape_reformat.qvr";
  fs::create_symlink(real, link);
  ASSERT_TRUE(Write(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(real), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "real"), {}), 1);
}

TEST_F(AtomicWriteTargetTest, ReplacedFileKeepsItsMode) {
  const fs::path target = base_ / "cape_reformat.qvr";
  std::ofstream(target) << "old";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(Write(target, "new"));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadText(target), "new");
}

#endif

}  // namespace
