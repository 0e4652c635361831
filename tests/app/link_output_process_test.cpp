// The converter never writes its input, whatever stands at the output's name: a link to the
// input (directly, through another link or through a linked directory) or a second hard link to
// it is replaced by the new file, and the input keeps every byte.

#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/convert.h"
#include "support/scratch.h"
#include "support/tag_builder.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes Input() {
  return BuildFile(Root({StrTbl({"cape", "body"})}));
}

struct LinkCase {
  const char* name;
  void (*arrange)(const fs::path& directory);  // beside the input, real/cape.qvr
  const char* argument;  // the path given, from the directory; nullptr: a folder run
  const char* output;    // where the output must be, as a file of its own
};

void PrintTo(const LinkCase& link, std::ostream* out) {
  *out << link.name;
}

std::vector<LinkCase> LinkCases() {
  return {
      {"SymbolicLink",
       [](const fs::path& d) { fs::create_symlink("cape.qvr", d / "real" / "cape_reformat.qvr"); },
       "real/cape.qvr", "real/cape_reformat.qvr"},
      {"LinkToALink",
       [](const fs::path& d) {
         fs::create_symlink(d / "real" / "cape.qvr", d / "real" / "hop");
         fs::create_symlink("hop", d / "real" / "cape_reformat.qvr");
       },
       "real/cape.qvr", "real/cape_reformat.qvr"},
      {"HardLink",
       [](const fs::path& d) {
         fs::create_hard_link(d / "real" / "cape.qvr", d / "real" / "cape_reformat.qvr");
       },
       "real/cape.qvr", "real/cape_reformat.qvr"},
      // The link leads through a directory that is itself a link, back to the input.
      {"LinkThroughALinkedDirectory",
       [](const fs::path& d) {
         fs::create_directory_symlink(".", d / "real" / "here");
         fs::create_symlink("here/here/cape.qvr", d / "real" / "cape_reformat.qvr");
       },
       "real/cape.qvr", "real/cape_reformat.qvr"},
      // The input is named through a linked directory; the output's name is a hard link.
      {"InputNamedThroughALinkedDirectory",
       [](const fs::path& d) {
         fs::create_directory_symlink("real", d / "view");
         fs::create_hard_link(d / "real" / "cape.qvr", d / "real" / "cape_reformat.qvr");
       },
       "view/cape.qvr", "real/cape_reformat.qvr"},
      // In a folder run the link is listed as an input too; in either order the input survives.
      {"FolderRun",
       [](const fs::path& d) {
         fs::copy_file(QVR_CONVERTER_PATH, d / "real" / "qvrconv");
         fs::create_symlink("cape.qvr", d / "real" / "cape_reformat.qvr");
       },
       nullptr, "real/cape_reformat.qvr"},
  };
}

class LinkOutputTest : public CScratchTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void SetUp() override {
    CScratchTest::SetUp();
    fs::create_directories(base_ / "real");
  }

  // Runs the converter in the directory, without input; gives its exit status.
  int Run(const char* argument) {
    const std::string executable =
        argument == nullptr ? (base_ / "real" / "qvrconv").string() : QVR_CONVERTER_PATH;
    const std::string command = "cd '" + base_.string() + "' && exec '" + executable + "' " +
                                (argument == nullptr ? "" : "'" + std::string(argument) + "'") +
                                " >stdout.txt 2>&1 </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

TEST_P(LinkOutputTest, ReplacesTheLinkAndLeavesTheInputAsItWas) {
  const LinkCase& link = GetParam();
  const fs::path input = base_ / "real" / "cape.qvr";
  WriteFileBytes(input, Input());
  link.arrange(base_);
  struct stat before {};
  ASSERT_EQ(::stat(input.c_str(), &before), 0);

  EXPECT_EQ(Run(link.argument), 0) << ReadFileText(base_ / "stdout.txt");
  EXPECT_EQ(ReadFileText(input), Text(Input()));
  struct stat after {};
  ASSERT_EQ(::stat(input.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  const fs::path output = base_ / link.output;
  struct stat written {};
  ASSERT_EQ(::lstat(output.c_str(), &written), 0);
  EXPECT_TRUE(S_ISREG(written.st_mode));
  EXPECT_NE(written.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileText(output), Text(Convert(Input()).output));
  // Nothing else was written: no temporary file is left anywhere.
  for (const auto& entry : fs::recursive_directory_iterator(base_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".qvrconv-")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkOutputTest, ::testing::ValuesIn(LinkCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace qvrtest

#endif  // _WIN32
