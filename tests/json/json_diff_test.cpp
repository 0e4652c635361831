// The differences of two files' content: none between a file and its conversion, the one an
// edit made, and long runs in one array summarised after the first few.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "json/json_diff.h"
#include "json/json_source.h"
#include "json/json_support.h"
#include "support/convert.h"
#include "support/sample_file.h"

namespace qvrtest {
namespace {

using Json = nlohmann::ordered_json;

std::unique_ptr<qvrjson::CJsonSource> SourceOf(const Bytes& file) {
  return qvrjson::CJsonSource::Open("in.qvr", FileImage(file.begin(), file.end()));
}

std::string DiffOf(const Bytes& a, const Bytes& b) {
  return qvrjson::DifferencesText(qvrjson::Differences(*SourceOf(a), *SourceOf(b), 80));
}

Bytes Edited(const Bytes& file, void (*edit)(Json&)) {
  Json document = Json::parse(DumpText(file));
  edit(document);
  return BuildBytes(document.dump());
}

TEST(JsonDiffTest, AFileAndItsConversionAreEqual) {
  EXPECT_EQ(DiffOf(SampleFile(), Convert(SampleFile()).output), "");
}

TEST(JsonDiffTest, AnEditIsTheOneDifference) {
  const Bytes edited =
      Edited(SampleFile(), [](Json& d) { d["meshes"][0]["force"]["values"][1] = -4.9; });
  EXPECT_EQ(DiffOf(SampleFile(), edited), "/meshes/0/force/values/1: -9.8 -> -4.9\n");
  // Texts as JSON shows them. The meshes name "collider" by its text, which the edited table no
  // longer holds: the build adds it at the table's end.
  const Bytes renamed = Edited(SampleFile(), [](Json& d) { d["strings"][4] = "coll\nider"; });
  EXPECT_EQ(DiffOf(SampleFile(), renamed),
            "/strings/4: \"collider\" -> \"coll\\nider\"\n"
            "/strings/6: (none) -> \"collider\"\n");
}

TEST(JsonDiffTest, LongRunsOfDifferencesInOneArrayAreSummarised) {
  const Bytes shifted = Edited(SampleFile(), [](Json& d) {
    Json& vertices = d["meshes"][0]["simVertices"];
    vertices = Json::array();
    for (int i = 0; i < 1004; ++i) {
      vertices.push_back(i + 1);
    }
  });
  const std::string text = DiffOf(SampleFile(), shifted);
  // The three vertices that differ (the second is 2 in both), then the first seven that only
  // the edited file has.
  EXPECT_EQ(text.substr(0, text.find('\n')), "/meshes/0/simVertices/0: 0 -> 1");
  EXPECT_NE(text.find("/meshes/0/simVertices/4: (none) -> 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("… and 993 more in /meshes/0/simVertices\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

}  // namespace
}  // namespace qvrtest
