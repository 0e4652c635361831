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

// The inputs the converter's limits and checks were made for, each small enough to fail fast:
// counts that ask for far more than the file holds, table walks that stay in place, trees that
// nest without end or hold themselves, outputs many times their input. Committed in
// tests/fuzz/regressions, and run by the process tests under a memory limit.
std::vector<CorpusFile> RegressionFiles();
// The bytes of the regression file of that name (without its ".qvr"); fails when there is none.
Bytes RegressionFile(const std::string& name);

// One string table of `strings` texts and `copies` empty ones: each is rebuilt from the whole
// table when written.
Bytes StringTableFanOut(std::size_t strings, std::size_t copies);

// The fuzzer's dictionary: every tag type word, little-endian, and a few telling values.
std::string FuzzDictionary();

}  // namespace qvrtest
