// The JSON form's identity: every file the converter writes, dumped and built back, gives its
// own bytes; a version-1 file and its conversion have one dump; lists written as text and value
// by value give the same text, and lists read straight from the text and read by nlohmann-json's
// reader the same file. A version-2 file from elsewhere
// builds back to what its records encode to, unless it holds a position outside its table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check.h"
#include "json/json_build.h"
#include "json/json_support.h"
#include "property_inputs.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

bool HoldsVersion2Tag(const Bytes& file) {
  std::vector<const WalkedTag*> tags;
  const WalkedTag root = WalkV2(file);
  Flatten(root, tags);
  for (const WalkedTag* tag : tags) {
    if (tag->type == kTagCopyNode || tag->type == kTagCollection) {
      return true;
    }
  }
  return false;
}

TEST(JsonRoundTripTest, EveryOutputDumpsAndBuildsBackToItsBytes) {
  std::size_t checked = 0;
  for (const CorpusFile& input : PropertyInputs()) {
    const Converted converted = Convert(input.bytes, "in.qvr", 1u << 20);
    if (converted.outcome != FileOutcome::kConverted) {
      continue;
    }
    // Every output builds back; the other ways of writing and reading are compared on the named
    // files and every tenth mutant.
    const bool everyWay = input.name.find("mutant") == std::string::npos || checked % 10 == 0;
    ++checked;
    const std::string dump = DumpText(input.bytes);
    const bool outputReads =
        Convert(converted.output, "out.qvr", 1u << 20).outcome != FileOutcome::kFailed;
    try {
      EXPECT_EQ(BuildBytes(dump), converted.output) << input.name;
      if (!everyWay) {
        continue;
      }
      // An output without a mesh reads as version 1, and has the same dump when it converts
      // again, which it need not (a table ending in a bare header does not).
      if (outputReads) {
        EXPECT_EQ(DumpText(converted.output), dump)
            << input.name << ": the file and its conversion";
      }
      EXPECT_EQ(DumpText(input.bytes, false), dump) << input.name << ", value by value";
      EXPECT_EQ(BuildBytes(dump, false), converted.output) << input.name << ", read by the reader";
      // Read a window at a time: entries cut at a window's end, and windows without a comma.
      for (const std::size_t window : {1, 7, 300}) {
        EXPECT_EQ(BuildBytes(dump, true, window), converted.output)
            << input.name << ", in windows of " << window;
      }
    } catch (const qvrjson::CJsonError& error) {
      // What builds must read: an output without a mesh that does not read as version 1 (a
      // capsule whose table the output lacks) has no JSON form that builds.
      if (outputReads || HoldsVersion2Tag(converted.output)) {
        ADD_FAILURE() << input.name << ": " << error.Text();
      }
    } catch (const std::exception& failure) {
      ADD_FAILURE() << input.name << ": " << failure.what();
    }
  }
  EXPECT_GT(checked, 200u);
}

// Broken version-2 files that still read: what their records hold, dumped, builds to what the
// records encode to; the only documents that do not build name positions outside a table.
TEST(JsonRoundTripTest, AVersion2FileFromElsewhereBuildsAsItsRecordsEncode) {
  std::size_t built = 0;
  std::size_t outside = 0;
  std::size_t mutant = 0;
  for (const Bytes& input : {SampleFile(), EverythingFile()}) {
    for (const Bytes& mutated : Version2Mutations(Convert(input).output)) {
      // Every fifth, every other of those also read by nlohmann-json's reader alone: the fuzz
      // targets try many more.
      const std::size_t number = mutant++;
      if (number % 5 != 0) {
        continue;
      }
      CConsole console(CConsole::Mode::kCapture);
      Bytes encoded;
      try {
        encoded = ReadVersion2Image("y.qvr", mutated, console).encoded;
      } catch (const std::exception&) {
        continue;  // does not read: nothing to dump
      }
      const std::string dump = DumpText(mutated);
      try {
        EXPECT_EQ(BuildBytes(dump), encoded);
        if (number % 10 == 0) {
          EXPECT_EQ(BuildBytes(dump, false), encoded);
        }
        ++built;
      } catch (const qvrjson::CJsonError& error) {
        EXPECT_NE(error.Text().find("outside"), std::string::npos) << error.Text();
        ++outside;
      }
    }
  }
  EXPECT_GT(built, 100u);
  EXPECT_GT(outside, 1u);
}

}  // namespace
}  // namespace qvrtest
