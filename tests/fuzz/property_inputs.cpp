/*
 * Starts from the fixed inputs, then loads one file to learn where its tags start and patches a
 * copy of its bytes there, one word to a mutant.
 */
#include "property_inputs.h"

#include <string>
#include <utility>

#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {

std::vector<CorpusFile> PropertyInputs() {
  std::vector<CorpusFile> inputs = CorpusFiles();
  for (CorpusFile& file : RegressionFiles()) {
    inputs.push_back(std::move(file));
  }
  inputs.push_back({"sample.qvr", SampleFile()});
  inputs.push_back({"fan-out.qvr", StringTableFanOut(6, 3)});
  inputs.push_back({"nested.qvr", DeepNestingFile(40)});
  const Bytes everything = EverythingFile();
  std::vector<std::uint64_t> offsets;
  {
    auto loaded = LoadDocument(everything);
    // An explicit stack walks the tree from the root. Its pointers reach into the loaded document,
    // so the walk stays inside this block and just the offsets outlive it.
    std::vector<const StTag*> pending = {&loaded->root()};
    while (!pending.empty()) {
      const StTag* tag = pending.back();
      pending.pop_back();
      offsets.push_back(tag->FilePosition());
      for (const StTag& child : tag->Children()) {
        pending.push_back(&child);
      }
    }
  }
  std::size_t mutant = 0;
  for (const std::uint64_t offset : offsets) {
    // Nine mutants to a tag: the root gives 0 to 8, of which 0 to 2 change the word at +12.
    for (std::size_t word : {12, 16, 20}) {
      for (std::uint32_t value : {0u, 1u, 0xFFFFFFFFu}) {
        inputs.push_back({"everything mutant " + std::to_string(mutant++),
                          WithWord(everything, static_cast<std::size_t>(offset) + word, value)});
      }
    }
  }
  return inputs;
}

}  // namespace qvrtest
