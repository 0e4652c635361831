// Writes the bundled example file, or with --check tells whether the committed one is current.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/sample_file.h"

// Returns 0 when the sample was written or matches, 1 when it differs or the output stream has
// failed, and 2 for a wrong command line.
int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_sample [--check] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const qvrtest::Bytes sample = qvrtest::SampleFile();
  if (check) {
    // Binary mode keeps line ends untranslated, so the comparison is byte for byte. A path that
    // cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (committed != std::string(sample.begin(), sample.end())) {
      std::fprintf(stderr, "%s is not the current sample; run make_sample %s\n", path, path);
      return 1;
    }
    return 0;
  }
  // Replaces what the path held; a failed open shows in the final test of the stream.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(sample.data()),
            static_cast<std::streamsize>(sample.size()));
  return out ? 0 : 1;
}
