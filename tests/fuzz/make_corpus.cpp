// Writes the fuzz seed corpus, the dictionary and the generated regression inputs, or with
// --check tells whether the committed ones are current. The regression folder also holds inputs
// the fuzzer found, which are committed as they are: only the generated ones are looked at.
// Where the JSON form is built, also the JSON target's seeds (the dumps of the corpus) and its
// dictionary.
//   make_fuzz_corpus [--check] CORPUS_DIR DICTIONARY_FILE REGRESSIONS_DIR
//                    [JSON_CORPUS_DIR JSON_DICTIONARY_FILE]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "corpus_files.h"
#ifdef QVR_FUZZ_JSON
#include "encoding/output_sink.h"
#include "format/tag_types.h"
#include "json/json_dump.h"
#include "json/json_form.h"
#include "json/json_mapping.h"
#include "json/json_source.h"
#endif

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

#ifdef QVR_FUZZ_JSON
class CTextSink final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    text.append(bytes.begin(), bytes.end());
  }
  void Overwrite(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) override {}
  std::string text;
};

// The JSON form of a corpus file, or nothing for one without (it does not convert).
std::string DumpOf(const qvrtest::Bytes& file) {
  try {
    const auto source = qvrjson::CJsonSource::Open("seed.qvr", FileImage(file.begin(), file.end()));
    CTextSink sink;
    qvrjson::WriteJson(*source, sink);
    return sink.text;
  } catch (const std::exception&) {
    return "";
  }
}

// Every member name of the form, the tag types' names and the values of documented forms.
std::string JsonDictionary() {
  std::set<std::string> words;
  // The members of every object of the form, from its declaration.
  for (std::size_t id = 0; id < qvrjson::kMappingCount; ++id) {
    for (const qvrjson::StMember& member :
         qvrjson::MappingOf(static_cast<qvrjson::EMapping>(id)).members) {
      words.insert("\"" + std::string(member.key) + "\"");
    }
  }
  for (const std::string_view word : {qvrjson::kFormatName,
                                      std::string_view("NaN"),
                                      std::string_view("NaN:0x7FC00001"),
                                      std::string_view("Infinity"),
                                      std::string_view("-Infinity")}) {
    words.insert("\"" + std::string(word) + "\"");
  }
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    words.insert("\"" + std::string(kind.name) + "\"");
  }
  for (const StTagType& type : kTagTypes) {
    if (!type.name.empty()) {
      words.insert("\"" + std::string(type.name) + "\"");
    }
  }
  for (const char* literal : {"null", "true", "false", "-0.0", "4294967295", "-2147483648", "1e+30",
                              "{\"bytes\": \"\"}", "[[", "]]", "{}"}) {
    words.insert(literal);
  }
  std::string dictionary = "# The JSON form's member names, tag types and values.\n";
  for (const std::string& word : words) {
    std::string escaped;
    for (const char c : word) {
      escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    }
    dictionary += "\"" + escaped + "\"\n";
  }
  return dictionary;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc > 1 && std::string(argv[1]) == "--check";
  const int plain = check ? 5 : 4;
  if (argc != plain && argc != plain + 2) {
    std::fprintf(stderr,
                 "usage: make_fuzz_corpus [--check] CORPUS_DIR DICTIONARY_FILE REGRESSIONS_DIR "
                 "[JSON_CORPUS_DIR JSON_DICTIONARY_FILE]\n");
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
  auto onlyMade = [&](const fs::path& folder, const std::set<std::string>& made) {
    if (!fs::is_directory(folder)) {
      return;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (made.count(entry.path().filename().string()) == 0) {
        if (check) {
          std::fprintf(stderr, "%s is not made by the generator\n", entry.path().string().c_str());
          ++stale;
        } else {
          fs::remove(entry.path());
        }
      }
    }
  };
  onlyMade(directory, expected);

  if (argc == plain + 2) {
#ifdef QVR_FUZZ_JSON
    const fs::path jsonDirectory = argv[plain];
    if (!check) {
      fs::create_directories(jsonDirectory);
    }
    std::set<std::string> dumps;
    for (const qvrtest::CorpusFile& file : qvrtest::CorpusFiles()) {
      const std::string json = DumpOf(file.bytes);
      if (!json.empty()) {
        const std::string name = fs::path(file.name).replace_extension(".json").string();
        dumps.insert(name);
        put(jsonDirectory / name, json);
      }
    }
    onlyMade(jsonDirectory, dumps);
    put(argv[plain + 1], JsonDictionary());
#else
    std::fprintf(stderr, "this make_fuzz_corpus is built without the JSON form\n");
    return 2;
#endif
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
