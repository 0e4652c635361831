// The JSON form's identity: every file the converter writes, dumped and built back, gives its
// own bytes; a version-1 file and its conversion have one dump; lists written as text and value
// by value give the same text, and lists read straight from the text and read by nlohmann-json's
// reader the same file. A version-2 file from elsewhere
// builds back to what its records encode to, unless it holds a position outside its table.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "core/check.h"
#include "json/json_build.h"
#include "json/json_source.h"
#include "json/json_support.h"
#include "json/json_values.h"
#include "json_events.h"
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
  qvrfuzz::CEventProducer(events, false).Give(value);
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


// A producer's arrays (a binding's): lists given whole as rows build what their values give one
// by one, and a list that the rows would not give as it is (a value out of its range) is left
// to its values, which are refused where and as they always are.
TEST(JsonRoundTripTest, ListsGivenWholeBuildAsTheirValues) {
  for (const Bytes& file : {SampleFile(), EverythingFile()}) {
    const std::string dump = DumpText(file);
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    qvrfuzz::CEventProducer producer(events, true);
    producer.Give(nlohmann::ordered_json::parse(dump));
    CBytesSink sink;
    EncodeClothToSink(events.Finish(), sink, quiet.Console());
    EXPECT_EQ(sink.bytes, BuildBytes(dump));
    EXPECT_GT(producer.taken, 10u);
    EXPECT_EQ(producer.groupsTaken, 2u);  // the RCN groups and weight groups
  }
}

// The sample's document given as events up to its first mesh's member `key`, whose value is
// to come.
void GiveUpTo(qvrjson::CJsonEventBuilder& events, const nlohmann::ordered_json& document,
              const std::string& key) {
  events.BeginObject();
  for (const auto& [name, member] : document.items()) {
    events.Key(name);
    if (name != "meshes") {
      Give(member, events);
      continue;
    }
    events.BeginArray();
    events.BeginObject();
    for (const auto& [section, value] : member[0].items()) {
      events.Key(section);
      if (section == key) {
        return;
      }
      Give(value, events);
    }
  }
  FAIL() << "no " << key;
}

// The rest of the sample's document after its first mesh's member `key`, whose value was given.
void GiveAfter(qvrjson::CJsonEventBuilder& events, const nlohmann::ordered_json& document,
               const std::string& key) {
  bool after = false;
  for (const auto& [section, value] : document["meshes"][0].items()) {
    if (after) {
      events.Key(section);
      Give(value, events);
    }
    after = after || section == key;
  }
  events.EndObject();
  for (std::size_t m = 1; m < document["meshes"].size(); ++m) {
    Give(document["meshes"][m], events);
  }
  events.EndArray();
  events.Key("tree");
  Give(document["tree"], events);
  events.EndObject();
}

TEST(JsonRoundTripTest, RowsThatWouldNotBeTakenAsTheyAreAreLeftToTheirValues) {
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(DumpText(SampleFile()));
  const qvrjson::StRowField word{qvrjson::StRowField::EKind::kSigned, 8, 0};
  struct StCase {
    const char* key;
    std::vector<std::int64_t> values;
    const char* refused;  // what the values one by one say
  };
  const StCase cases[] = {
      {"subObjVertices", {1, INT64_C(2147483648)},
       "/meshes/0/subObjVertices/1: expected a signed 32-bit integer, not 2147483648"},
      {"skinPaste", {-1}, "/meshes/0/skinPaste/0: expected an unsigned 32-bit integer, not -1"},
  };
  for (const StCase& each : cases) {
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    GiveUpTo(events, document, each.key);
    EXPECT_FALSE(events.Rows(reinterpret_cast<const std::uint8_t*>(each.values.data()),
                             each.values.size(), 8, {&word, 1}, false, true))
        << each.key;
    try {
      events.BeginArray();
      for (const std::int64_t value : each.values) {
        events.Signed(value);
      }
      ADD_FAILURE() << each.key;
    } catch (const qvrjson::CJsonError& error) {
      EXPECT_EQ(error.Text(), each.refused);
    }
  }
  // A list the form refuses whole is refused at its pointer, as its values are.
  qvrjson::CQuietConsole quiet;
  qvrjson::CJsonEventBuilder events(quiet.Console());
  GiveUpTo(events, document, "rcnValues");
  const std::int64_t three[] = {1, 2, 3};
  try {
    events.Rows(reinterpret_cast<const std::uint8_t*>(three), 3, 8, {&word, 1}, false, true);
    ADD_FAILURE() << "three RCN values taken";
  } catch (const qvrjson::CJsonError& error) {
    EXPECT_EQ(error.Text(), "/meshes/0/rcnValues: expected RCN values in fours, not 3: a "
                            "SimMesh_RCN tag's size gives their number back only in fours");
  }
}

// A binding takes the room of its output from what the builder took whole: each list counts
// its file's entries, however wide the rows it was given (a vertex is given in 4 bytes and takes
// 8, a link source in 24 and takes 8).
TEST(JsonRoundTripTest, ListsGivenWholeCountTheBytesOfTheFilesEntries) {
  const std::string dump = DumpText(SampleFile());
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(dump);
  struct StCase {
    const char* key;
    std::uint8_t width;  // of each value given
    std::size_t fileEntryBytes;
  };
  for (const StCase& each : {StCase{"simVertices", 4, 8}, StCase{"linkSources", 8, 8}}) {
    const nlohmann::ordered_json& list = document["meshes"][0][each.key];
    const std::size_t columns = list[0].is_array() ? list[0].size() : 1;
    std::vector<qvrjson::StRowField> fields;
    for (std::size_t c = 0; c < columns; ++c) {
      fields.push_back({qvrjson::StRowField::EKind::kSigned, each.width,
                        static_cast<std::uint32_t>(c * each.width)});
    }
    std::vector<std::uint8_t> rows(list.size() * columns * each.width);
    for (std::size_t r = 0; r < list.size(); ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        const auto value = (columns == 1 ? list[r] : list[r][c]).get<std::int64_t>();
        std::memcpy(rows.data() + (r * columns + c) * each.width, &value, each.width);
      }
    }
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    GiveUpTo(events, document, each.key);
    ASSERT_TRUE(events.Rows(rows.data(), list.size(), columns * each.width, fields,
                            columns != 1, true))
        << each.key;
    EXPECT_EQ(events.TakenEntryBytes(), list.size() * each.fileEntryBytes) << each.key;
    GiveAfter(events, document, each.key);
    CBytesSink sink;
    EncodeClothToSink(events.Finish(), sink, quiet.Console());
    EXPECT_EQ(sink.bytes, BuildBytes(dump)) << each.key;
  }
}

TEST(JsonRoundTripTest, InfluencesGivenAsArraysBuildAsTheirPairs) {
  const std::string dump = DumpText(SampleFile());
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(dump);
  const nlohmann::ordered_json& skin = document["meshes"][0]["skin"];
  // The pairs as places of the skin's node list, -1 past each vertex's pairs.
  const auto slots = skin["slotsPerVertex"].get<std::size_t>();
  std::vector<std::int32_t> nodes;
  std::vector<std::uint32_t> weights;
  for (const auto& pairs : skin["influences"]) {
    for (std::size_t s = 0; s < slots; ++s) {
      std::int32_t place = -1;
      std::uint32_t weight = 0;
      for (std::size_t q = 0; s < pairs.size() && q < skin["nodes"].size() && place == -1; ++q) {
        place = skin["nodes"][q] == pairs[s][0] ? static_cast<std::int32_t>(q) : -1;
        weight = *qvrjson::F32FromNumberText(pairs[s][1].dump());
      }
      nodes.push_back(place);
      weights.push_back(weight);
    }
  }
  // The document with the first skin's influences as the arrays; nothing when they are not
  // taken so.
  auto built = [&](const std::vector<std::int32_t>& given) {
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    GiveUpTo(events, document, "skin");
    events.BeginObject();
    for (const auto& [part, value] : skin.items()) {
      events.Key(part);
      if (part != "influences") {
        Give(value, events);
      } else if (!events.Influences(given.data(), weights.data(), given.size() / slots, slots)) {
        return Bytes();
      }
    }
    events.EndObject();
    GiveAfter(events, document, "skin");
    CBytesSink sink;
    EncodeClothToSink(events.Finish(), sink, quiet.Console());
    return sink.bytes;
  };
  EXPECT_EQ(built(nodes), BuildBytes(dump));
  // A place outside the skin's node list is left to the pairs, which say so.
  std::vector<std::int32_t> outside = nodes;
  outside[0] = static_cast<std::int32_t>(skin["nodes"].size());
  EXPECT_TRUE(built(outside).empty());
}

// RCN groups given whole (a binding's arrays of their sizes and entries) build what each group
// given as its list builds; groups whose sizes do not add up to the entries, or whose entries
// would not be taken as they are, are left to their values.
TEST(JsonRoundTripTest, GroupsGivenWholeBuildAsTheirLists) {
  const std::string dump = DumpText(SampleFile());
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(dump);
  const qvrjson::StRowField word{qvrjson::StRowField::EKind::kSigned, 8, 0};
  // The sample's groups are [[0, 1], [3]].
  auto built = [&](std::vector<std::uint8_t> sizes, std::vector<std::int64_t> values) {
    qvrjson::CQuietConsole quiet;
    qvrjson::CJsonEventBuilder events(quiet.Console());
    GiveUpTo(events, document, "rcnGroups");
    events.BeginObject();
    events.Key("groups");
    if (!events.Groups(sizes, reinterpret_cast<const std::uint8_t*>(values.data()),
                       values.size(), 8, {&word, 1}, false)) {
      return Bytes();
    }
    for (const auto& [part, value] : document["meshes"][0]["rcnGroups"].items()) {
      if (part != "groups") {
        events.Key(part);
        Give(value, events);
      }
    }
    events.EndObject();
    GiveAfter(events, document, "rcnGroups");
    CBytesSink sink;
    EncodeClothToSink(events.Finish(), sink, quiet.Console());
    return sink.bytes;
  };
  EXPECT_EQ(built({2, 1}, {0, 1, 3}), BuildBytes(dump));
  EXPECT_TRUE(built({2, 2}, {0, 1, 3}).empty());
  EXPECT_TRUE(built({2, 1}, {0, 1, INT64_C(1) << 40}).empty());
  // Elsewhere than at an RCN block's groups, nothing is taken.
  qvrjson::CQuietConsole quiet;
  qvrjson::CJsonEventBuilder events(quiet.Console());
  GiveUpTo(events, document, "subObjVertices");
  const std::uint8_t one[] = {1};
  const std::int64_t zero = 0;
  EXPECT_FALSE(events.Groups(one, reinterpret_cast<const std::uint8_t*>(&zero), 1, 8,
                             {&word, 1}, false));
}

}  // namespace
}  // namespace qvrtest
