// A document that does not describe a file fails naming where: a syntax error its line and
// column, every other error its JSON Pointer and what was expected there. Lists read straight
// from the text fail as they fail when nlohmann-json's reader reads them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>

#include "json/json_build.h"
#include "json/json_support.h"
#include "support/sample_file.h"

namespace qvrtest {
namespace {

using Json = nlohmann::ordered_json;

// The failure of a document, read either way; none when it builds.
std::optional<qvrjson::CJsonError> FailureOf(const std::string& text, bool direct,
                                             std::size_t window = 0) {
  // The built bytes are dropped, since callers ask just whether the build failed and where. An
  // exception of an unrelated type is not caught here and fails the calling test.
  try {
    BuildBytes(text, direct, window);
  } catch (const qvrjson::CJsonError& error) {
    return error;
  }
  return std::nullopt;
}

// Every case edits its own copy of the sample's JSON and builds it. The pointer must match
// exactly, while the message need only contain the given words. The expected positions and counts
// come from the sample, such as its 4 nodes and 6 strings, so a change to the sample can mean
// changing them here.
TEST(JsonErrorTest, EachKindOfErrorNamesItsPointerAndWhatWasExpected) {
  // The ordered JSON type keeps members in the order of the dump. The cases about order depend on
  // that, because the builder meets members in the order of the text.
  const Json sample = Json::parse(DumpText(SampleFile()));
  const struct Case {
    const char* what;
    std::function<void(Json&)> edit;
    const char* pointer;
    const char* says;
  } cases[] = {
      {"a value of the wrong kind", [](Json& d) { d["meshes"][0]["vertexCount"] = "four"; },
       "/meshes/0/vertexCount", "expected an unsigned 32-bit integer, not \"four\""},
      {"a value of the wrong kind in a long list",
       [](Json& d) { d["meshes"][0]["skin"]["vectorsA"][1][2] = true; },
       "/meshes/0/skin/vectorsA/1/2", "expected a float"},
      {"a float beyond a float's range",
       [](Json& d) { d["meshes"][0]["skin"]["vectorsA"][0][0] = 1e39; },
       "/meshes/0/skin/vectorsA/0/0", "beyond a 32-bit float's range"},
      {"an entry of the wrong size", [](Json& d) { d["meshes"][0]["linkSources"][0].erase(2); },
       "/meshes/0/linkSources/0", "expected 3 values in the entry, not 2"},
      {"counts that do not match their lists",
       [](Json& d) { d["meshes"][0]["skin"]["vectorsB"].erase(0); }, "/meshes/0/skin",
       "4 vertices of influences, 4 vectorsA and 3 vectorsB"},
      {"weights that do not match their count",
       [](Json& d) { d["meshes"][0]["linkTarget"]["weights"].erase(0); }, "/meshes/0/linkTarget",
       "expected 2 weights"},
      {"a position outside the node table",
       [](Json& d) { d["meshes"][0]["skin"]["nodes"][1] = 99; }, "/meshes/0/skin/nodes/1",
       "position 99 lies outside the node table of 4 entries"},
      {"a place outside the skin's node list",
       [](Json& d) { d["meshes"][0]["skin"]["influences"][0][1][0] = 2; },
       "/meshes/0/skin/influences/0/1/0", "lies outside the skin's node list of 2 entries"},
      {"a position outside the string table", [](Json& d) { d["meshes"][0]["meshName"] = 77; },
       "/meshes/0/meshName", "position 77 lies outside the string table of 6 entries"},
      {"an unknown node name", [](Json& d) { d["meshes"][1]["lineNodes"][0][0] = "elbow"; },
       "/meshes/1/lineNodes/0/0", "\"elbow\" is not a node of the node table"},
      {"RCN values not in fours", [](Json& d) { d["meshes"][0]["rcnValues"].push_back(5); },
       "/meshes/0/rcnValues", "expected RCN values in fours, not 5"},
      {"a group larger than its byte",
       [](Json& d) { d["meshes"][0]["rcnGroups"]["groups"][0] = Json(std::vector<int>(256, 0)); },
       "/meshes/0/rcnGroups/groups/0/255", "at most 255 entries"},
      {"more influences than slots",
       [](Json& d) {
         // The vertex already fills its two slots, so the influence added here is entry 2, which
         // is the index the pointer names.
         d["meshes"][0]["skin"]["influences"][0].push_back(Json::array({"hip", 0.5}));
       },
       "/meshes/0/skin/influences/0/2", "at most 2 influences"},
      {"a weighted group outside the groups",
       [](Json& d) { d["meshes"][0]["rcnGroups"]["weightGroups"][0][1][0] = 2; },
       "/meshes/0/rcnGroups/weightGroups/0/1/0", "group 2 lies outside the 2 groups"},
      {"an unknown section", [](Json& d) { d["meshes"][0]["colour"] = 1; }, "/meshes/0/colour",
       "not a section of a mesh"},
      {"a section no tag writes", [](Json& d) { d["meshes"][2]["oldVertices"] = Json::array(); },
       "/meshes/2/oldVertices", "no tag of this mesh writes it"},
      {"a section a tag needs", [](Json& d) { d["meshes"][0].erase("skin"); }, "/meshes/0",
       "needs its \"skin\", which a tag of the mesh writes"},
      {"a mesh named twice", [](Json& d) { d["tree"][4]["mesh"] = 0; }, "/tree/4/mesh",
       "mesh 0 is named by an earlier tag too"},
      {"a mesh no tag names", [](Json& d) { d["tree"].erase(4); }, "/meshes/2",
       "no SimMesh or SimLine tag of /tree names this mesh"},
      {"children of a tag that holds none",
       [](Json& d) {
         // The error names the tag itself rather than its children member.
         d["tree"][0] = Json{{"type", "NodeTbl"}, {"children", {"SimMesh_Skin"}}};
       },
       "/tree/0", "a NodeTbl tag's children are its table"},
      {"children given before the type of a tag that holds none",
       [](Json& d) {
         // Here the children come before the type, so when they are met nothing yet says that the
         // tag cannot hold them. The pointer is still the tag's.
         d["tree"][0] = Json{{"children", {"SimMesh_Skin"}}, {"type", "String"}, {"text", "x"}};
       },
       "/tree/0", "a String tag holds no children"},
      {"an unknown tag type", [](Json& d) { d["tree"][1] = "StringTable"; }, "/tree/1",
       "\"StringTable\" is not the name of a tag type"},
      {"a capsule without its node",
       [](Json& d) { d["tree"][5]["children"][0]["children"][0].erase("node"); },
       "/tree/5/children/0/children/0", "a Capsule_Standard tag needs its \"node\""},
      {"a table without its tag", [](Json& d) { d["tree"].erase(1); }, "/tree",
       "the string table's 6 entries need a StrTbl tag"},
      {"another format", [](Json& d) { d["format"] = "qvr JSON 2"; }, "/format",
       "expected the string \"qvr JSON 1\""},
      {"tables after what names their entries",
       [](Json& d) {
         // Erasing the member and adding it again moves it to the end with its value unchanged, so
         // its place is the one thing wrong. The pointer names the meshes, which came too soon,
         // and not the strings, which came late.
         const Json strings = d["strings"];
         d.erase("strings");
         d["strings"] = strings;
       },
       "/meshes", "\"strings\" must come before it, and the document has not given it yet"},
      {"a capsule without a node in a file that reads as version 1",
       [](Json& d) {
         // With no meshes left, the tree can drop their tags without the error for a mesh that no
         // tag names. The two table tags stay because the tables still have entries.
         d["meshes"] = Json::array();
         // The new list is made from the old tree before it replaces it, so the tag at index 5 is
         // copied out and becomes index 2.
         d["tree"] = Json::array(
             {"NodeTbl", "StrTbl", d["tree"][5]});  // the capsules' Cols alone
         // The node is given as null, not left out. A capsule with no node member at all fails
         // differently, as the earlier case shows.
         d["tree"][2]["children"][0]["children"][0]["node"] = nullptr;
       },
       "/tree/2/children/0/children/0/node", "reads as version 1"},
      {"a number beyond a double's range",
       [](Json& d) { d["meshes"][0]["skin"]["vectorsA"][0][0] = "1e400-here"; },
       "/meshes/0/skin/vectorsA/0/0", "not 1e400, which lies beyond a 32-bit float's range"},
      {"more slots a vertex than a file holds",
       [](Json& d) { d["meshes"][0]["skin"]["slotsPerVertex"] = 1u << 31; },
       "/meshes/0/skin/slotsPerVertex", "slots would take more than the 4294967295 bytes"},
      {"a text with a zero byte", [](Json& d) { d["strings"][0] = std::string("ca\0pe", 5); },
       "/strings/0", "a text holds no zero byte"},
      {"bytes that are not bytes",
       [](Json& d) {
         // This character is U+30B1, above the U+00FF that one byte can stand for.
         d["strings"][0] = Json{{"bytes", "ケ"}};
       },
       "/strings/0/bytes", "expected characters U+0000 to U+00FF"},
  };
  for (const Case& c : cases) {
    // A fresh copy for every case keeps one edit from showing up in the next.
    Json edited = sample;
    c.edit(edited);
    std::string text = edited.dump(2);
    // A number no double holds, which no JSON library writes.
    if (const std::size_t at = text.find("\"1e400-here\""); at != std::string::npos) {
      // The marker is 10 characters and its two quotes make 12. Replacing the quotes as well turns
      // the string into a bare number.
      text.replace(at, 12, "1e400");
    }
    // Read whole, all by the reader, and a window at a time.
    for (const auto& [direct, window] :
         {std::pair<bool, std::size_t>{true, 0}, {false, 0}, {true, 16}, {true, 1000}}) {
      // The four ways share one expected pointer and message, so an error that changed with where
      // a window ends would show here.
      const std::optional<qvrjson::CJsonError> failure = FailureOf(text, direct, window);
      // The lines below read the failure, so a document that builds ends the test here. A wrong
      // pointer or message lets the other cases run.
      ASSERT_TRUE(failure.has_value()) << c.what;
      EXPECT_EQ(failure->pointer, c.pointer) << c.what << ": " << failure->Text();
      EXPECT_NE(std::string(failure->what()).find(c.says), std::string::npos)
          << c.what << ": " << failure->Text();
    }
  }
}

// Both ways of reading must agree on the line, but the column is compared for the direct way
// alone, because the two point at different characters of the same error.
TEST(JsonErrorTest, ASyntaxErrorNamesItsLineAndColumn) {
  const std::string dump = DumpText(SampleFile());
  const struct Case {
    std::string text;
    // Zero means that the place is not fixed in the table: the ways of reading are then compared
    // with one another and not with a number.
    std::uint64_t line;
    // Counted from 1. In the first case the last 26 starts at column 33 of its line, where a comma
    // or bracket was due. In the second, column 15 is the x after the 2, and in the last, column
    // 25 is the second comma.
    std::uint64_t column;
  } cases[] = {
      // A missing comma in a long list, where the builder reads the entries itself.
      {R"({"format": "qvr JSON 1", "strings": ["a"],
 "nodes": ["root"],
  "meshes": [], "tree": [26, 26 26]})",
       3, 33},
      // A cut entry, which the reader then reads.
      {R"({"format": "qvr JSON 1", "strings": ["a"], "nodes": ["root"], "meshes": [],
"tree": [26, 2x]})",
       2, 15},
      {dump.substr(0, dump.size() / 2), 0, 0},  // cut in the middle: wherever it ends
      {"{\"format\": \"qvr JSON 1\",,}", 1, 25},
  };
  // The builder points at the token it did not expect; nlohmann-json's reader, which reads the
  // rest, at the last character it took.
  for (const Case& c : cases) {
    const auto direct = FailureOf(c.text, true);
    const auto reader = FailureOf(c.text, false);
    ASSERT_TRUE(direct.has_value() && reader.has_value()) << c.text;
    ASSERT_TRUE(direct->line.has_value() && reader->line.has_value()) << direct->Text();
    EXPECT_EQ(*direct->line, *reader->line) << direct->Text() << " | " << reader->Text();
    // The line count has to carry over from one window to the next, so small windows must give the
    // same line as a whole read.
    for (const std::size_t window : {1, 16, 300}) {
      const auto windowed = FailureOf(c.text, true, window);
      ASSERT_TRUE(windowed.has_value() && windowed->line.has_value()) << c.text;
      EXPECT_EQ(*windowed->line, *direct->line) << windowed->Text() << " in windows of " << window;
    }
    if (c.line != 0) {
      EXPECT_EQ(*direct->line, c.line) << direct->Text();
      EXPECT_EQ(*direct->column, c.column) << direct->Text();
    }
  }
  // A repeated member is well-formed JSON, so this error is told by its pointer, like the errors
  // of content above.
  const auto twice = FailureOf(R"({"format": "qvr JSON 1", "format": "qvr JSON 1"})", true);
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->Text(), "/format: given twice");
}


// What other writers give for a value builds as that value: an integral number in an integer
// field (JSON Schema counts 4.0 an integer), -0 as the integer 0, and a float below the smallest
// subnormal as the nearest float.
TEST(JsonErrorTest, OtherSpellingsOfAValueBuildAsIt) {
  const std::string dump = DumpText(SampleFile());
  // Built from the untouched dump, so every respelled document is held to the same bytes.
  const Bytes expected = BuildBytes(dump);
  const Json sample = Json::parse(dump);
  const std::uint64_t vertices = sample["meshes"][0]["vertexCount"];
  // A count of 4 is respelled as 4.0, 4e0 and 0.4e1. The last keeps the value for a single digit
  // alone: 12 would become 0.12e1, which is 1.2.
  const std::string vertexCount = "\"vertexCount\": " + std::to_string(vertices);
  const std::string auxValue = "\"auxValue\": " + sample["meshes"][0]["auxValue"].dump();
  // The spellings of minus zero below stand for the same value just when this field is 0.
  ASSERT_EQ(sample["meshes"][0]["auxValue"], 0);
  // Matches the dump's own layout, with the line break and ten spaces before the first vector, so
  // a change of indentation has to be made here and in the replacement too.
  const std::string firstA = "\"vectorsA\": [\n          [" +
                             sample["meshes"][0]["skin"]["vectorsA"][0][0].dump() + ",";
  // The replacement, 1e-50, is far below the smallest subnormal float, about 1.4e-45, and rounds
  // to 0, so the original has to be 0 for the bytes to match.
  ASSERT_EQ(sample["meshes"][0]["skin"]["vectorsA"][0][0].dump(), "0");
  const struct Case {
    std::string from;
    std::string to;
  } cases[] = {
      {vertexCount, "\"vertexCount\": " + std::to_string(vertices) + ".0"},
      {vertexCount, "\"vertexCount\": " + std::to_string(vertices) + "e0"},
      {vertexCount, "\"vertexCount\": 0." + std::to_string(vertices) + "e1"},
      {auxValue, "\"auxValue\": -0"},
      {auxValue, "\"auxValue\": -0.0e5"},
      {firstA, "\"vectorsA\": [\n          [1e-50,"},
  };
  for (const Case& c : cases) {
    std::string text = dump;
    const std::size_t at = text.find(c.from);
    // A text that is not found would give a position past the end, and the replacement would
    // throw. The search takes the first match, which is why the spellings come from mesh 0.
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    for (const bool direct : {true, false}) {
      try {
        EXPECT_EQ(BuildBytes(text, direct), expected) << c.to;
      } catch (const qvrjson::CJsonError& error) {
        // Records the failure with its spelling and goes on, so one rejected spelling does not
        // hide the rest.
        ADD_FAILURE() << c.to << ": " << error.Text();
      }
    }
  }
  // A fraction is no integer, however it is written.
  for (const char* notInteger : {"4.5", "45e-1", "1e20"}) {
    // 4.5 and 45e-1 are the same fraction, while 1e20 is a whole number but above 4294967295, the
    // largest an unsigned 32-bit field holds.
    std::string text = dump;
    text.replace(text.find(vertexCount), vertexCount.size(),
                 std::string("\"vertexCount\": ") + notInteger);
    const auto failure = FailureOf(text, true);
    ASSERT_TRUE(failure.has_value()) << notInteger;
    // The message repeats the number as the document spells it, so 45e-1 is not shown as 4.5.
    EXPECT_EQ(failure->Text(), "/meshes/0/vertexCount: expected an unsigned 32-bit integer, not " +
                                   std::string(notInteger));
  }
}

TEST(JsonErrorTest, AVeryLongPointerIsShownShortenedInTheMiddle) {
  std::string tree = "\"NodeTbl\"";
  for (int i = 0; i < 600; ++i) {
    // Each turn wraps the tree so far in one more tag, giving 600 levels around the innermost
    // table tag, well past the limit of 512.
    tree = "{\"type\": \"Cols\", \"children\": [" + tree + "]}";
  }
  const auto failure = FailureOf(
      R"({"format": "qvr JSON 1", "strings": [], "nodes": [], "meshes": [], "tree": [)" + tree +
          "]}",
      true);
  ASSERT_TRUE(failure.has_value());
  // The 7 characters of /tree/0 and 512 times the 11 of /children/0 make 5639. The error comes at
  // the limit, so the deeper levels add nothing to the pointer.
  EXPECT_EQ(failure->pointer.size(), 7 + 512 * 11);  // the pointer itself stays whole
  const std::string text = failure->Text();
  EXPECT_LT(text.size(), 240u) << text;
  // The shortened text keeps the start of the pointer: 18 characters are /tree/0 and one
  // /children/0.
  EXPECT_EQ(text.substr(0, 18), "/tree/0/children/0");
  EXPECT_NE(text.find("more tokens"), std::string::npos) << text;
  // The end of the pointer is kept as well, directly before the message, so the cut falls between
  // the two.
  EXPECT_NE(text.find("/children/0: tags nested deeper than 512 levels"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace qvrtest
