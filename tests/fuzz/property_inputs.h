#pragma once

#include <vector>

#include "corpus_files.h"

namespace qvrtest {

// The version-1 files that the round-trip properties run over: the corpus, the regressions, the
// sample, a string table rebuilt many times, a deep tree, and the file that uses every tag type
// with each tag's first words (+12, +16, +20) set to 0, 1 and huge in turn.
std::vector<CorpusFile> PropertyInputs();

}  // namespace qvrtest
