// The one way an output reaches the disk: a temporary file beside the target, renamed over it.
// Each fault must leave no temporary file behind and an existing target as it was. Tests run as
// root, so faults come from the file system's shape and from limits, never from permissions.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/bounded_child.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

#ifndef _WIN32

namespace fs = std::filesystem;

using qvrtest::ReadFileText;
using qvrtest::WriteFileText;

class AtomicWriteTest : public qvrtest::CScratchTest {
 protected:
  std::vector<std::string> Names(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      names.push_back(fs::relative(entry.path(), base_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `write` in a child under a 4 KiB file size limit, so that the limit binds nothing else;
  // with SIGXFSZ ignored, the write that crosses it fails with EFBIG once 4 KiB are on disk.
  // The write must report the failure, and the old target must stand alone and whole.
  void ExpectFailureUnderFileSizeLimit(const fs::path& target, const std::function<bool()>& write) {
    EXPECT_EQ(qvrtest::RunUnderFileSizeLimit(4096, write), std::optional<bool>(false));
    EXPECT_EQ(ReadFileText(target), "old contents");
    EXPECT_EQ(Names(base_), (std::vector<std::string>{target.filename().string()}));
  }

  const std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(64 * 1024, 0x5A);
};

TEST_F(AtomicWriteTest, ReplacesAnExistingFileWhole) {
  WriteFileText(base_ / "out.qvr", "old");
  ASSERT_TRUE(platform::WriteFileAtomically((base_ / "out.qvr").string(), bytes_));
  EXPECT_EQ(ReadFileText(base_ / "out.qvr"), std::string(bytes_.begin(), bytes_.end()));
  EXPECT_EQ(Names(base_), (std::vector<std::string>{"out.qvr"}));
}

TEST_F(AtomicWriteTest, PathsThatCannotHoldAFileFailAndLeaveNothing) {
  WriteFileText(base_ / "plain", "a regular file");
  fs::create_directory(base_ / "dir.qvr");
  WriteFileText(base_ / "dir.qvr" / "inside", "kept");
  const std::vector<std::string> before = Names(base_);
  for (const fs::path& target : {base_ / "missing" / "out.qvr",   // no such directory
                                 base_ / "dir.qvr",               // an existing directory
                                 base_ / "plain" / "out.qvr"}) {  // a component is a file
    EXPECT_FALSE(platform::WriteFileAtomically(target.string(), bytes_)) << target;
    EXPECT_EQ(Names(base_), before) << target;
  }
  EXPECT_EQ(ReadFileText(base_ / "plain"), "a regular file");
  EXPECT_EQ(ReadFileText(base_ / "dir.qvr" / "inside"), "kept");
}

TEST_F(AtomicWriteTest, TheFileSizeLimitMidWriteFailsAndKeepsTheOldFile) {
  const fs::path target = base_ / "out.qvr";
  WriteFileText(target, "old contents");
  ExpectFailureUnderFileSizeLimit(
      target, [&] { return platform::WriteFileAtomically(target.string(), bytes_); });
}

TEST_F(AtomicWriteTest, AFullFileSystemFailsAndKeepsTheOldFile) {
  // A small file system of its own, where the root may mount one; elsewhere there is none.
  const fs::path mount = base_ / "small";
  fs::create_directory(mount);
  const std::string command =
      "mount -t tmpfs -o size=32k qvrtest '" + mount.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  const fs::path target = mount / "out.qvr";
  WriteFileText(target, "old contents");
  const bool written = platform::WriteFileAtomically(target.string(), bytes_);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mount)) {
    names.push_back(entry.path().filename().string());
  }
  const std::string kept = ReadFileText(target);
  std::system(("umount '" + mount.string() + "'").c_str());
  EXPECT_FALSE(written);
  EXPECT_EQ(kept, "old contents");
  EXPECT_EQ(names, (std::vector<std::string>{"out.qvr"}));
}

// ---- Files written in pieces --------------------------------------------------------------------

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(AtomicWriteTest, PiecesAppearOnlyOnCommitWithTheirOverwrites) {
  const fs::path target = base_ / "out.qvr";
  WriteFileText(target, "old");
  {
    platform::CAtomicFile file(target.string());
    file.Append(AsBytes("head"));
    file.Append(AsBytes(std::string(20u << 20, 'x')));  // past the first writeback step
    file.Append(AsBytes("tail"));
    file.Overwrite(1, AsBytes("EA"));
    ASSERT_TRUE(file.Good());
    // Until the commit the target is the old file, and the pieces lie in a file without a name.
    EXPECT_EQ(ReadFileText(target), "old");
    EXPECT_EQ(Names(base_), (std::vector<std::string>{"out.qvr"}));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFileText(target), "hEAd" + std::string(20u << 20, 'x') + "tail");
  EXPECT_EQ(Names(base_), (std::vector<std::string>{"out.qvr"}));
}

TEST_F(AtomicWriteTest, AFileNeverCommittedLeavesNothing) {
  const fs::path target = base_ / "out.qvr";
  WriteFileText(target, "old");
  {
    platform::CAtomicFile file(target.string());
    file.Append(AsBytes("new"));
  }
  EXPECT_EQ(ReadFileText(target), "old");
  EXPECT_EQ(Names(base_), (std::vector<std::string>{"out.qvr"}));
}

TEST_F(AtomicWriteTest, PiecesForPathsThatCannotHoldAFileFailAndLeaveNothing) {
  fs::create_directory(base_ / "dir.qvr");
  const std::vector<std::string> before = Names(base_);
  for (const fs::path& target : {base_ / "missing" / "out.qvr", base_ / "dir.qvr"}) {
    platform::CAtomicFile file(target.string());
    file.Append(AsBytes("new"));
    EXPECT_FALSE(file.Good()) << target;
    EXPECT_FALSE(file.Commit()) << target;
    EXPECT_EQ(Names(base_), before) << target;
  }
}

TEST_F(AtomicWriteTest, PiecesReplaceALinkAtTheTargetAndLeaveWhatItPointsTo) {
  WriteFileText(base_ / "real.qvr", "old");
  fs::create_symlink(base_ / "real.qvr", base_ / "out.qvr");
  platform::CAtomicFile file((base_ / "out.qvr").string());
  file.Append(AsBytes("new"));
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(fs::is_symlink(base_ / "out.qvr"));
  EXPECT_EQ(ReadFileText(base_ / "out.qvr"), "new");
  EXPECT_EQ(ReadFileText(base_ / "real.qvr"), "old");
}

TEST_F(AtomicWriteTest, APieceBeyondTheFileSizeLimitFailsTheCommitAndKeepsTheOldFile) {
  const fs::path target = base_ / "out.qvr";
  WriteFileText(target, "old contents");
  ExpectFailureUnderFileSizeLimit(target, [&] {
    platform::CAtomicFile file(target.string());
    file.Append(AsBytes("first"));
    file.Append(AsBytes(std::string(8192, 'x')));
    file.Append(AsBytes("after the failure"));
    // The piece that crossed the limit is remembered: nothing after it helps, and the commit
    // fails.
    return file.Good() || file.Commit();
  });
}

// A named temporary file, as on file systems without unnamed files: a signal that ends the
// process while it is being written removes it, whichever signal it is.
TEST_F(AtomicWriteTest, ASignalDuringANamedWriteRemovesTheTemporaryFile) {
  const fs::path target = base_ / "out.qvr";
  WriteFileText(target, "old contents");
  for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::CAtomicFile file(target.string(), platform::TemporaryName::kNamed);
      file.Append(AsBytes("new"));
      // Both files are there until the signal.
      if (std::distance(fs::directory_iterator(base_), {}) != 2) {
        ::_exit(3);
      }
      ::raise(ending);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending) << ending << " " << status;
    EXPECT_EQ(Names(base_), (std::vector<std::string>{"out.qvr"})) << ending;
    EXPECT_EQ(ReadFileText(target), "old contents");
  }
}

// Signals reach a process of many writing threads while each thread goes on: whichever moment
// the signal comes, of a file being made, written, named or renamed, nothing temporary is left.
TEST_F(AtomicWriteTest, ASignalAmidManyWritingThreadsLeavesNoTemporaryFile) {
  const std::vector<std::uint8_t> piece(16 * 1024, 0x42);
  for (int round = 0; round < 12; ++round) {
    const auto naming = round % 2 == 0 ? platform::TemporaryName::kNamed
                                       : platform::TemporaryName::kUnnamedWherePossible;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::thread> writers;
      for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
          for (unsigned k = 0;; ++k) {
            const fs::path target =
                base_ / ("out-" + std::to_string(w) + "-" + std::to_string(k % 3) + ".qvr");
            platform::CAtomicFile file(target.string(), naming);
            file.Append(piece);
            if (k % 2 == 0) {
              file.Commit();  // every other file is left to its destructor
            }
          }
        });
      }
      for (std::thread& writer : writers) {
        writer.join();
      }
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (const std::string& name : Names(base_)) {
      EXPECT_TRUE(name.starts_with("out-") && name.ends_with(".qvr"))
          << name << " in round " << round;
    }
  }
}

TEST_F(AtomicWriteTest, FailuresSayWhyInTheSystemsWords) {
  fs::create_directory(base_ / "dir.qvr");
  std::string failure;
  EXPECT_FALSE(platform::WriteFileAtomically((base_ / "dir.qvr").string(), bytes_, &failure));
  EXPECT_EQ(failure, "a folder stands at that path");
  EXPECT_FALSE(
      platform::WriteFileAtomically((base_ / "missing" / "out.qvr").string(), bytes_, &failure));
  EXPECT_EQ(failure, "No such file or directory");
  platform::UnsetBytes read;
  EXPECT_FALSE(platform::ReadWholeFile((base_ / "missing.qvr").string(), read, &failure));
  EXPECT_EQ(failure, "No such file or directory");
}

#endif  // _WIN32

}  // namespace
