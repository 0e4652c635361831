#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/tag_builder.h"

// Test support: whole files on disk, and a fixture with a directory of its own.
namespace qvrtest {

// Binary reads and writes of a whole file; a file that cannot be read reads as empty.
std::string ReadFileText(const std::filesystem::path& path);
Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, std::string_view text);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

// The names of the entries directly in a directory, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& directory);

// A fresh directory for each test, named after the test and the process (tests run in parallel
// processes), in its canonical form, and removed with everything in it afterwards.
class CScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path base_;
};

}  // namespace qvrtest
