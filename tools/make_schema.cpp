// Writes the JSON form's schema (docs/qvr.schema.json) from the form's declaration, or with
// --check tells whether the committed one is current.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "json/json_schema.h"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_schema [--check] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const std::string schema = qvrjson::SchemaText();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (committed != schema) {
      std::fprintf(stderr, "%s is not the current schema; run make_schema %s\n", path, path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out << schema;
  return out ? 0 : 1;
}
