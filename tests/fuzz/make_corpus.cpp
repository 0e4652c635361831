// Writes the fuzz seed corpus, the dictionary and the generated regression inputs, or with
// --check tells whether the committed ones are current. The regression folder also holds inputs
// the fuzzer found, which are committed as they are: only the generated ones are looked at.
//   make_fuzz_corpus [--check] CORPUS_DIR DICTIONARY_FILE REGRESSIONS_DIR

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "corpus_files.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 5 && std::string(argv[1]) == "--check";
  if (argc != (check ? 5 : 4)) {
    std::fprintf(stderr,
                 "usage: make_fuzz_corpus [--check] CORPUS_DIR DICTIONARY_FILE REGRESSIONS_DIR\n");
    return 2;
  }
  const fs::path directory = argv[check ? 2 : 1];
  const fs::path dictionaryPath = argv[check ? 3 : 2];
  const fs::path regressions = argv[check ? 4 : 3];

  std::set<std::string> expected;
  int stale = 0;
  auto put = [&](const fs::path& path, const std::string& bytes) {
    if (!check) {
      if (!WriteAll(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        ++stale;
      }
    } else if (!fs::exists(path) || ReadAll(path) != bytes) {
      std::fprintf(stderr, "%s is not current\n", path.string().c_str());
      ++stale;
    }
  };

  if (!check) {
    fs::create_directories(directory);
  }
  for (const qvrtest::CorpusFile& file : qvrtest::CorpusFiles()) {
    expected.insert(file.name);
    put(directory / file.name, std::string(file.bytes.begin(), file.bytes.end()));
  }
  put(dictionaryPath, qvrtest::FuzzDictionary());
  if (!check) {
    fs::create_directories(regressions);
  }
  for (const qvrtest::CorpusFile& file : qvrtest::RegressionFiles()) {
    put(regressions / file.name, std::string(file.bytes.begin(), file.bytes.end()));
  }

  // Seeds of an older corpus would stay behind unnoticed.
  if (fs::is_directory(directory)) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (expected.count(name) == 0) {
        if (check) {
          std::fprintf(stderr, "%s is not made by the generator\n", entry.path().string().c_str());
          ++stale;
        } else {
          fs::remove(entry.path());
        }
      }
    }
  }
  if (stale != 0) {
    if (check) {
      std::fprintf(stderr,
                   "regenerate with: cmake --build --preset default --target fuzz_corpus\n");
    }
    return 1;
  }
  return 0;
}
