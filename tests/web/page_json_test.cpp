// The page's JSON form: the names of its downloads, a file's dump as qvr dump writes it, a build
// from JSON, and the place a failure names; the comparison after an edit; the meshes the 3D view
// draws, as the JSON form has them.

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "core/inspect.h"
#include "format/tag_types.h"
#include "json/json_support.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "web/mesh_view.h"
#include "web/page_json.h"
#include "web/tree_view.h"

namespace qvrtest {
namespace {

FileImage ImageOf(const std::string& text) {
  return FileImage(text.begin(), text.end());
}

TEST(PageJsonTest, DownloadsAreNamedAfterTheirFiles) {
  // The extension is matched without regard to case and the rest of the name keeps its own; a name
  // without the extension just gains the new one.
  EXPECT_EQ(JsonNameFor("cape.qvr"), "cape.json");
  EXPECT_EQ(JsonNameFor("CAPE.QVR"), "CAPE.json");
  EXPECT_EQ(JsonNameFor("cape"), "cape.json");
  EXPECT_EQ(BuiltNameFor("cape.json"), "cape.qvr");
  // Nothing would remain before the extension here, so the whole name is kept and ".qvr" added.
  EXPECT_EQ(BuiltNameFor(".json"), ".json.qvr");
}

TEST(PageJsonTest, ADumpAndABuildAreQvrsAndAFailureSaysWhere) {
  const Bytes sample = SampleFile();
  CBytesSink json;
  const StPageJson dumped = DumpForPage("cape.qvr", FileImage(sample.begin(), sample.end()), json);
  ASSERT_TRUE(dumped.written);
  const std::string text(json.bytes.begin(), json.bytes.end());
  EXPECT_EQ(text, DumpText(sample));

  CBytesSink built;
  EXPECT_TRUE(BuildForPage("cape.json", ImageOf(text), built).written);
  // The dump was taken from the unconverted sample, yet building from it gives the converter's
  // output byte for byte: the JSON form carries all that the conversion writes.
  EXPECT_EQ(built.bytes, Convert(sample).output);

  CBytesSink none;
  // Forty bytes are enough to begin reading but not to finish, and the sink must stay empty rather
  // than hold a partial dump.
  const StPageJson broken =
      DumpForPage("cape.qvr", FileImage(sample.begin(), sample.begin() + 40), none);
  EXPECT_FALSE(broken.written);
  EXPECT_TRUE(none.bytes.empty());
  // With value_or, an absent reason becomes an empty text in which nothing is found, so the check
  // fails instead of dereferencing an empty optional.
  EXPECT_NE(broken.reason.value_or("").find("at offset"), std::string::npos);

  const StPageJson syntax = BuildForPage("cape.json", ImageOf("{\n  \"format\": ,"), none);
  EXPECT_FALSE(syntax.written);
  EXPECT_EQ(syntax.line, 2u);
  // Line and column count from 1. On the second line two spaces, the quoted key of 8 characters,
  // the colon and a space fill columns 1 to 12, which puts the stray comma at 13.
  EXPECT_EQ(syntax.column, 13u);
  // Splices another version digit into a valid dump; the 10 skipped is the length of "qvr JSON 1".
  // The text still parses, so the failure is located by a JSON pointer instead of a line and
  // column.
  const StPageJson wrong =
      BuildForPage("cape.json",
                   ImageOf(text.substr(0, text.find("qvr JSON 1")) + "qvr JSON 9" +
                           text.substr(text.find("qvr JSON 1") + 10)),
                   none);
  EXPECT_EQ(wrong.pointer, "/format");
  EXPECT_NE(wrong.reason.value_or("").find("/format: expected the string"), std::string::npos);
}

// Changes the first occurrence only. EXPECT is used because a fatal assertion cannot stand in a
// function that returns a value; if the text is missing, replace then throws std::out_of_range and
// ends the test.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// An edit's differences as qvr diff lists them, each with its pointer; a file that does not read
// says which it is.
TEST(PageJsonTest, TheComparisonAfterAnEditListsWhatQvrDiffLists) {
  const Bytes sample = SampleFile();
  const std::string text = DumpText(sample);
  // The build yields a version 2 file while the sample is still unconverted. Only the edits may
  // show up below, so the change of format must not count as a difference.
  const Bytes edited = BuildBytes(Replaced(Replaced(text, "[0, -9.8, 0, 1]", "[0, -4.9, 0, 1]"),
                                           "\"meshName\": \"cape\"", "\"meshName\": \"cloak\""));
  const StPageDiff diff = DiffForPage("cape.qvr", FileImage(sample.begin(), sample.end()),
                                      "cape_edited.qvr", FileImage(edited.begin(), edited.end()));
  ASSERT_FALSE(diff.failure.has_value());
  std::string lines;
  for (const StPageDifference& difference : diff.differences) {
    EXPECT_TRUE(difference.line.starts_with(difference.pointer + ": ")) << difference.line;
    lines += difference.line + "\n";
  }
  // The new name is added to the string table, which the mesh names by it.
  EXPECT_EQ(lines,
            "/strings/6: (none) -> \"cloak\"\n"
            "/meshes/0/meshName: \"cape\" -> \"cloak\"\n"
            "/meshes/0/force/values/1: -9.8 -> -4.9\n");

  const StPageDiff same = DiffForPage("a.qvr", FileImage(sample.begin(), sample.end()), "b.qvr",
                                      FileImage(sample.begin(), sample.end()));
  EXPECT_TRUE(same.differences.empty());
  const StPageDiff broken = DiffForPage("a.qvr", FileImage(sample.begin(), sample.end()), "b.qvr",
                                        FileImage(sample.begin(), sample.begin() + 40));
  ASSERT_TRUE(broken.failure.has_value());
  EXPECT_TRUE(broken.failure->starts_with("b.qvr: ")) << *broken.failure;
}

// A tag's part of the JSON form as qvr dump writes it, its first bytes alone past a limit.
TEST(PageJsonTest, ATagsPartIsTheDumpsTextAndIsCutAtItsLimit) {
  const Bytes output = Convert(SampleFile()).output;
  const auto source =
      qvrjson::CJsonSource::Open("out.qvr", FileImage(output.begin(), output.end()));
  const nlohmann::json form = nlohmann::json::parse(DumpText(output));
  const CTreeView view(Inspect("out.qvr", FileImage(output.begin(), output.end())));
  std::uint64_t force = 0;
  // The view and the source are opened on the same bytes, so an offset found in one is valid in
  // the other. With several force tags the last would win.
  for (std::uint32_t id = 0; id < view.TagCount(); ++id) {
    if (view.Node(id).eType == kTagForce) {
      force = view.Node(id).offset;
    }
  }
  CBytesSink whole;
  const StPageTagJson part = TagJsonForPage(*source, force, whole, 1u << 20);
  ASSERT_TRUE(part.found);
  EXPECT_FALSE(part.cut);
  EXPECT_EQ(part.bytes, whole.bytes.size());
  const std::string text(whole.bytes.begin(), whole.bytes.end());
  // Compares parsed values, so spacing is ignored here and the line breaks need their own check.
  // The part keeps the keys leading to the tag, but "meshes" holds the object directly, without an
  // array around it.
  EXPECT_EQ(nlohmann::json::parse(text),
            nlohmann::json({{"meshes", {{"force", form["meshes"][0]["force"]}}}}));
  // One entry a line, as the dump has them.
  EXPECT_NE(text.find("\n"), std::string::npos);

  CBytesSink first;
  const StPageTagJson cut = TagJsonForPage(*source, force, first, 10);
  EXPECT_TRUE(cut.cut);
  // The count reports the full length even when only 10 bytes reach the sink, so a caller can tell
  // how much was left out.
  EXPECT_EQ(cut.bytes, part.bytes);
  EXPECT_EQ(std::string(first.bytes.begin(), first.bytes.end()), text.substr(0, 10));
  CBytesSink none;
  // Offset 3 lies inside the root's header, where no tag starts.
  EXPECT_FALSE(TagJsonForPage(*source, 3, none, 100).found);
}

// Every mesh's points, links and line nodes are the JSON form's skin.vectorsA, the vertices of
// its constraints' entries and its lineNodes.
TEST(MeshViewTest, TheDataDrawnIsTheJsonFormsOwn) {
  const Bytes sample = SampleFile();
  const nlohmann::json form = nlohmann::json::parse(DumpText(sample));
  const auto source =
      qvrjson::CJsonSource::Open("cape.qvr", FileImage(sample.begin(), sample.end()));
  const std::vector<StMeshOutline> outlines = MeshOutlines(*source);
  ASSERT_EQ(outlines.size(), form["meshes"].size());
  // The floats compared as their bits (-0.0 among them); the sample has no NaN.
  auto asFloat = [](const nlohmann::json& value) {
    // A comparison with == would take -0.0 and 0.0 as equal and miss a lost sign. The bits are
    // copied with memcpy because reading a float through an integer pointer is undefined.
    const float number = value.get<float>();
    std::uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
  };
  auto bitsOf = [](float number) {
    std::uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
  };
  std::size_t drawn = 0;
  for (std::size_t record = 0; record < outlines.size(); ++record) {
    const nlohmann::json& mesh = form["meshes"][record];
    const StMeshGeometry geometry = MeshGeometry(*source, record);
    EXPECT_EQ(outlines[record].line, mesh.contains("lineNodes")) << record;
    // Line meshes carry their name under another key than cloth meshes; a missing name compares as
    // empty.
    EXPECT_EQ(outlines[record].name,
              mesh.value(outlines[record].line ? "objectName" : "meshName", ""));
    const nlohmann::json vectors =
        mesh.contains("skin") ? mesh["skin"]["vectorsA"] : nlohmann::json::array();
    // The geometry is flat, four floats to a vector: element 6 is component 2 of vector 1. A mesh
    // without a skin must give none.
    ASSERT_EQ(geometry.vectorsA.size(), 4 * vectors.size()) << record;
    for (std::size_t i = 0; i < geometry.vectorsA.size(); ++i) {
      EXPECT_EQ(bitsOf(geometry.vectorsA[i]), asFloat(vectors[i / 4][i % 4])) << record << " " << i;
    }
    std::size_t kinds = 0;
    for (const StMeshLinks& links : geometry.links) {
      // The kind serves as the key into constraints. It must be present, since operator[] on a
      // const json object cannot add a missing key.
      const nlohmann::json& entries = mesh["constraints"][links.kind]["entries"];
      ASSERT_EQ(links.vertices.size(), links.verticesPerEntry * entries.size()) << links.kind;
      for (std::size_t i = 0; i < links.vertices.size(); ++i) {
        // With two vertices per entry, element 5 is compared with position 1 of entry 2. Whatever
        // an entry holds after its vertices is not compared.
        EXPECT_EQ(links.vertices[i],
                  entries[i / links.verticesPerEntry][i % links.verticesPerEntry]);
      }
      ++kinds;
    }
    // The loop sees only the kinds the geometry lists; this count catches one it left out.
    EXPECT_EQ(kinds, mesh.contains("constraints") ? mesh["constraints"].size() : 0u) << record;
    const nlohmann::json nodes = mesh.value("lineNodes", nlohmann::json::array());
    ASSERT_EQ(geometry.lineNodeNames.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(geometry.lineNodeNames[i], nodes[i][0].get<std::string>());
      for (std::size_t k = 0; k < 3; ++k) {
        // A node's row is its name followed by three numbers, hence k + 1: for node 2 and k = 1,
        // element 7 is compared with position 2 of the row.
        EXPECT_EQ(bitsOf(geometry.lineNodes[3 * i + k]), asFloat(nodes[i][k + 1]));
      }
    }
    drawn += geometry.vectorsA.size() + geometry.lineNodes.size();
  }
  // Guards against passing on empty data, as the loops above check nothing when there are no
  // floats.
  EXPECT_GT(drawn, 0u);
}

}  // namespace
}  // namespace qvrtest
