// The JSON form's identity: every file the converter writes, dumped and built back, gives its
// own bytes; a version-1 file and its conversion have one dump; lists written as text and value
// by value give the same text, and lists read straight from the text and read by nlohmann-json's
// reader the same file. A version-2 file from elsewhere
// builds back to what its records encode to, unless it holds a position outside its table.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/check.h"
#include "json/json_build.h"
#include "json/json_source.h"
#include "json/json_support.h"
#include "property_inputs.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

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

// A skin's influences and node list name nodes as text: names longer than an entry's text is
// gathered in at once, names that fill it part way, and names that need escapes or are no UTF-8
// read the same written as text as value by value, and build back.
TEST(JsonRoundTripTest, LongAndEscapedNodeNamesInAnEntryReadAsValueByValue) {
  const std::vector<std::string> names = {std::string(300, 'a'), std::string(200, 'b'),
                                          std::string(120, 'c'), "quote\" back\\slash \x01",
                                          "\xff\xfe bytes", "\xc3\xa9t\xc3\xa9"};
  const auto references = static_cast<std::uint32_t>(names.size());
  constexpr std::uint32_t kVertices = 6;
  constexpr std::uint32_t kSlots = 4;
  Fields skin;
  skin.U32(references).U32(kVertices).U32(kSlots).Zeros(8);
  for (std::uint32_t v = 0; v < 2 * kVertices; ++v) {
    skin.Vec4(0.1f * static_cast<float>(v), -1.5f, 3e-7f, 1);
  }
  for (std::uint32_t q = 0; q < references; ++q) {
    skin.I32(static_cast<std::int32_t>(q));
  }
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    const std::uint32_t used = 1 + v % kSlots;
    for (std::uint32_t k = 0; k < kSlots; ++k) {
      if (k < used) {
        skin.U16(static_cast<std::uint16_t>(used)).U16(static_cast<std::uint16_t>((v + k) % references));
        skin.F32(0.25f);
      } else {
        skin.U16(0).U16(0).F32(0);
      }
    }
  }
  const Bytes file = BuildFile(
      Root({NodeTbl(names), StrTbl({"cape_obj", "cape"}),
            MakeTag(kTagSimMesh, Fields().I32(0).U32(kVertices).U32(0).U32(1).U32(0),
                    {MakeTag(kTagAssignSubObj, Fields().I32(0).I32(1).Zeros(8)),
                     MakeTag(kTagSkin, skin)})}));
  const Converted converted = Convert(file, "in.qvr", 1u << 20);
  ASSERT_EQ(converted.outcome, FileOutcome::kConverted);
  const std::string dump = DumpText(file);
  EXPECT_NE(dump.find(std::string(300, 'a')), std::string::npos);
  EXPECT_EQ(DumpText(file, false), dump);
  EXPECT_EQ(BuildBytes(dump), converted.output);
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


// Another producer than a text (a binding's own values) gives the document as events: the same
// builder builds the same file, and refuses what it refuses at the same place.
void Give(const nlohmann::ordered_json& value, qvrjson::CJsonEventBuilder& events) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      events.BeginObject();
      for (const auto& [key, member] : value.items()) {
        events.Key(key);
        Give(member, events);
      }
      events.EndObject();
      return;
    case nlohmann::json::value_t::array:
      events.BeginArray();
      for (const auto& entry : value) {
        Give(entry, events);
      }
      events.EndArray();
      return;
    case nlohmann::json::value_t::string:
      events.String(value.get<std::string>());
      return;
    case nlohmann::json::value_t::boolean:
      events.Bool(value.get<bool>());
      return;
    case nlohmann::json::value_t::number_integer:
      events.Signed(value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      events.Unsigned(value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      events.Number(value.dump());
      return;
    default:
      events.Null();
  }
}

TEST(JsonRoundTripTest, ADocumentGivenAsEventsBuildsAsItsText) {
  for (const Bytes& file : {SampleFile(), EverythingFile()}) {
    const std::string dump = DumpText(file);
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    Give(nlohmann::ordered_json::parse(dump), events);
    CBytesSink sink;
    EncodeClothToSink(events.Finish(), sink, quiet.Console());
    EXPECT_EQ(sink.bytes, BuildBytes(dump));
  }
  // A float given by its bits, and a value the form refuses at its pointer.
  qvrjson::CQuietConsole quiet;
  qvrjson::CJsonEventBuilder events(quiet.Console());
  events.BeginObject();
  events.Key("format");
  events.String("qvr JSON 1");
  events.Key("strings");
  events.BeginArray();
  events.EndArray();
  events.Key("nodes");
  events.BeginArray();
  try {
    events.Float(0x3F800000);
    FAIL() << "a float taken as a node's name";
  } catch (const qvrjson::CJsonError& error) {
    EXPECT_EQ(error.Text(), "/nodes/0: expected a text: a string, or {\"bytes\": ...}, not 1");
  }
  // Events out of JSON's order fail, never reach past the builder's frames.
  qvrjson::CJsonEventBuilder unordered(quiet.Console());
  EXPECT_THROW(unordered.EndArray(), qvrjson::CJsonError);
  unordered.BeginObject();
  EXPECT_THROW(unordered.Null(), qvrjson::CJsonError);
  EXPECT_THROW(unordered.Finish(), qvrjson::CJsonError);
}

}  // namespace
}  // namespace qvrtest
