// The page's JSON form: the names of its downloads, a file's dump as qvr dump writes it, a build
// from JSON, and the place a failure names.

#include <gtest/gtest.h>

#include <string>

#include "json/json_support.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "web/page_json.h"

namespace qvrtest {
namespace {

FileImage ImageOf(const std::string& text) {
  return FileImage(text.begin(), text.end());
}

TEST(PageJsonTest, DownloadsAreNamedAfterTheirFiles) {
  EXPECT_EQ(JsonNameFor("cape.qvr"), "cape.json");
  EXPECT_EQ(JsonNameFor("CAPE.QVR"), "CAPE.json");
  EXPECT_EQ(JsonNameFor("cape"), "cape.json");
  EXPECT_EQ(BuiltNameFor("cape.json"), "cape.qvr");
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
  EXPECT_EQ(built.bytes, Convert(sample).output);

  CBytesSink none;
  const StPageJson broken =
      DumpForPage("cape.qvr", FileImage(sample.begin(), sample.begin() + 40), none);
  EXPECT_FALSE(broken.written);
  EXPECT_TRUE(none.bytes.empty());
  EXPECT_NE(broken.reason.value_or("").find("at offset"), std::string::npos);

  const StPageJson syntax = BuildForPage("cape.json", ImageOf("{\n  \"format\": ,"), none);
  EXPECT_FALSE(syntax.written);
  EXPECT_EQ(syntax.line, 2u);
  EXPECT_EQ(syntax.column, 13u);
  const StPageJson wrong =
      BuildForPage("cape.json",
                   ImageOf(text.substr(0, text.find("qvr JSON 1")) + "qvr JSON 9" +
                           text.substr(text.find("qvr JSON 1") + 10)),
                   none);
  EXPECT_EQ(wrong.pointer, "/format");
  EXPECT_NE(wrong.reason.value_or("").find("/format: expected the string"), std::string::npos);
}

}  // namespace
}  // namespace qvrtest
