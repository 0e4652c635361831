/*
 * Moves whole files between disk and memory and gives each test its own directory. The byte
 * functions go through the text functions, so both share the same binary mode, which keeps line
 * endings unchanged on Windows. SetUp must finish before a test uses base_, and TearDown removes
 * that directory.
 */
#include "support/scratch.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace qvrtest {

namespace fs = std::filesystem;

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadFileBytes(const fs::path& path) {
  const std::string text = ReadFileText(path);
  return Bytes(text.begin(), text.end());
}

void WriteFileText(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  WriteFileText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> NamesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CScratchTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  // A slash would split the name into nested directories: "Sizes/Cape-Reads/0" becomes
  // "Sizes-Cape-Reads-0".
  std::replace(name.begin(), name.end(), '/', '-');  // parameterised tests
#ifdef _WIN32
  const int processId = ::_getpid();
#else
  const int processId = static_cast<int>(::getpid());
#endif
  base_ = fs::temp_directory_path() / ("qvrconv-" + name + "-" + std::to_string(processId));
  // Clears leftovers of an earlier run that had the same process id.
  fs::remove_all(base_);
  fs::create_directories(base_);
  // The path must exist before canonical can resolve it.
  base_ = fs::canonical(base_);
}

void CScratchTest::TearDown() {
  // With an error code, a failed removal does not throw.
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

}  // namespace qvrtest
