#pragma once

#include <string>
#include <vector>

#include "support/tag_builder.h"

// Small, valid version-1 files that together use every tag type the converter knows: the fuzz
// target's seeds, and the base files of the mutation tests.
namespace qvrtest {

struct CorpusFile {
  std::string name;  // file name in the corpus folder
  Bytes bytes;
};

std::vector<CorpusFile> CorpusFiles();

// One file holding most of the corpus's tags at once: meshes, a line, collisions and tables.
Bytes EverythingFile();

// The fuzzer's dictionary: every tag type word, little-endian, and a few telling values.
std::string FuzzDictionary();

}  // namespace qvrtest
