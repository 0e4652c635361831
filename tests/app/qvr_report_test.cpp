// The reports of qvr check and qvr convert that scripts read (--json): one JSON object a file in
// the order of the text's lines, then a summary, each line read back by a JSON parser.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/qvr_run.h"
#include "format/tag_types.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/scratch.h"
#include "support/tag_builder.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The members of an object in their order.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

Bytes Prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

const Json kWindTag = Json::parse(
    R"([{"type": 45, "name": "SimMesh_Wind", "count": 1, "firstOffset": 1864}])");
const Json kSkinCut = Json::parse(
    R"({"reason": "file ends inside a SimMesh_Skin tag", "offset": 604, "type": 21,
        "name": "SimMesh_Skin"})");

// A folder with a file of each outcome: one that converts with a tag not carried over, one whose
// skin paste reads past its end, one already of version 2, one of version 2 that re-encodes
// differently, one cut short inside a tag, and one in a subfolder.
class QvrReportTest : public CScratchTest {
 protected:
  void SetUp() override {
    CScratchTest::SetUp();
    const Bytes sample = SampleFile();
    Bytes past = sample;
    past[860 + 12] = 43;  // the skin paste counts 43 values in a tag that holds 3
    const Bytes output = Convert(sample).output;
    Bytes edited = output;
    edited[24] = 1;  // in the root's padding
    fs::create_directories(base_ / "in" / "sub");
    Write("a.qvr", sample);
    Write("b_past.qvr", past);
    Write("c_v2.qvr", output);
    Write("d_v2_edited.qvr", edited);
    Write("e_cut.qvr", Prefix(sample, 700));
    Write("sub/f.qvr", BuildFile(Root({StrTbl({"x"})})));
  }

  void Write(const std::string& name, const Bytes& bytes) { WriteFileBytes(In(name), bytes); }
  std::string In(const std::string& name) const { return (base_ / "in" / name).string(); }
  std::string Out(const std::string& name) const { return (base_ / "out" / name).string(); }
};

TEST_F(QvrReportTest, CheckGivesAnObjectPerFileInTheOrderOfItsLinesThenASummary) {
  const std::string folder = (base_ / "in").string();
  const Ran text = Qvr({"check", folder, "-r", "-j", "3"});
  const Ran json = Qvr({"check", folder, "-r", "-j", "3", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.status, text.status);
  EXPECT_EQ(json.err, "");
  const std::vector<Json> objects = JsonLines(json.out);
  ASSERT_EQ(objects.size(), 7u) << json.out;
  std::istringstream lines(text.out);
  for (std::size_t i = 0; i < 6; ++i) {
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(line.starts_with(objects[i]["file"].get<std::string>() + ": ")) << line;
    EXPECT_EQ(KeysOf(objects[i]),
              (std::vector<std::string>{"file", "outcome", "version", "failure", "notCarriedOver",
                                        "readsPastEnd", "reencodesDifferently"}));
  }

  const Json expected[] = {
      {{"file", In("a.qvr")}, {"outcome", "converted"}, {"version", 1}, {"failure", nullptr},
       {"notCarriedOver", kWindTag}, {"readsPastEnd", Json::array()},
       {"reencodesDifferently", nullptr}},
      {{"file", In("b_past.qvr")}, {"outcome", "converted"}, {"version", 1},
       {"failure", nullptr}, {"notCarriedOver", kWindTag},
       {"readsPastEnd", Json::parse(R"([{"offset": 860, "type": 11,
                                         "name": "SimMesh_SkinPaste", "bytes": 160}])")},
       {"reencodesDifferently", nullptr}},
      {{"file", In("c_v2.qvr")}, {"outcome", "already"}, {"version", 2}, {"failure", nullptr},
       {"notCarriedOver", nullptr}, {"readsPastEnd", nullptr},
       {"reencodesDifferently", nullptr}},
      {{"file", In("d_v2_edited.qvr")}, {"outcome", "already"}, {"version", 2},
       {"failure", nullptr}, {"notCarriedOver", nullptr}, {"readsPastEnd", nullptr},
       {"reencodesDifferently", {{"offset", 24}, {"type", 0}, {"name", "Root"}}}},
      {{"file", In("e_cut.qvr")}, {"outcome", "failed"}, {"version", nullptr},
       {"failure", kSkinCut}, {"notCarriedOver", nullptr}, {"readsPastEnd", nullptr},
       {"reencodesDifferently", nullptr}},
      {{"file", In((fs::path("sub") / "f.qvr").string())}, {"outcome", "converted"},
       {"version", 1}, {"failure", nullptr}, {"notCarriedOver", Json::array()},
       {"readsPastEnd", Json::array()}, {"reencodesDifferently", nullptr}},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(objects[i], expected[i]) << i;
  }
  EXPECT_EQ(objects[6], Json::parse(R"({"summary": {"files": 6, "converted": 3, "already": 2,
                                                    "failed": 1}})"));
  EXPECT_TRUE(text.out.ends_with("\n3 to convert, 2 already version 2, 1 failed\n")) << text.out;

  // Without -r the subfolder's file is left out; a file that cannot be read has no offset.
  const std::vector<Json> named =
      JsonLines(Qvr({"check", In("a.qvr"), In("missing.qvr"), "--json"}).out);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[1]["failure"], Json::parse(R"({"reason": "no such file", "offset": null,
                                                 "type": null, "name": null})"));
  EXPECT_EQ(JsonLines(Qvr({"check", folder, "--json"}).out).back()["summary"]["files"], 5);
}

// A check writes nothing: a file named as another's output would be is checked like any other.
TEST_F(QvrReportTest, CheckGivesNoFileAnOutputThatAnotherWouldReplace) {
  fs::create_directories(base_ / "pair");
  WriteFileBytes(base_ / "pair" / "x.qvr", SampleFile());
  WriteFileBytes(base_ / "pair" / "x_reformat.qvr", SampleFile());
  const Ran run = Qvr({"check", (base_ / "pair").string()});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with("2 to convert, 0 already version 2, 0 failed\n")) << run.out;
}

TEST_F(QvrReportTest, ConvertGivesEachFilesOutputAndHowItsWriteEnded) {
  // An output that cannot be put in place fails only once the file converted.
  fs::create_directories(base_ / "out" / "b_past_reformat.qvr");
  const Ran run =
      Qvr({"convert", (base_ / "in").string(), "-o", (base_ / "out").string(), "--json"});
  EXPECT_EQ(run.status, 1);
  const std::vector<Json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 6u) << run.out;
  EXPECT_EQ(KeysOf(objects[0]),
            (std::vector<std::string>{"file", "outcome", "output", "failure", "notCarriedOver",
                                      "readsPastEnd"}));
  EXPECT_EQ(objects[0]["outcome"], "converted");
  EXPECT_EQ(objects[0]["output"], Out("a_reformat.qvr"));
  EXPECT_EQ(objects[0]["notCarriedOver"], kWindTag);
  EXPECT_EQ(ReadFileBytes(Out("a_reformat.qvr")), Convert(SampleFile()).output);
  EXPECT_EQ(objects[1]["outcome"], "failed");
  EXPECT_EQ(objects[1]["output"], nullptr);
  EXPECT_EQ(objects[1]["failure"]["reason"],
            "cannot write " + Out("b_past_reformat.qvr") + ": a folder stands at that path");
  EXPECT_EQ(objects[1]["failure"]["offset"], nullptr);
  EXPECT_EQ(objects[1]["notCarriedOver"], nullptr);
  EXPECT_EQ(objects[2]["outcome"], "already");
  EXPECT_EQ(objects[2]["output"], nullptr);
  EXPECT_EQ(objects[4]["failure"], kSkinCut);
  EXPECT_EQ(objects[5], Json::parse(R"({"summary": {"files": 5, "converted": 1, "already": 2,
                                                    "failed": 2}})"));

  // -n says where each output would go and writes nothing.
  fs::remove_all(base_ / "out");
  const std::vector<Json> dry = JsonLines(
      Qvr({"convert", In("a.qvr"), "-o", (base_ / "out").string(), "-n", "--json"}).out);
  ASSERT_EQ(dry.size(), 2u);
  EXPECT_EQ(dry[0]["output"], Out("a_reformat.qvr"));
  EXPECT_FALSE(fs::exists(base_ / "out"));
}

#ifndef _WIN32
// A Linux name may hold control bytes and bytes that are not UTF-8: the JSON escapes the one and
// keeps the other as the JSON form's {"bytes": ...}, so that a script can open the file by it.
TEST_F(QvrReportTest, NamesKeepTheirBytesAndShowNoControl) {
  const std::string hostile = "\x1b]0;owned\x07";
  const std::string notUtf8 = "caf\xe9";
  fs::create_directories(base_ / "odd");
  WriteFileBytes(base_ / "odd" / (hostile + ".qvr"), SampleFile());
  WriteFileBytes(base_ / "odd" / (notUtf8 + ".qvr"), SampleFile());
  const Ran run = Qvr({"check", (base_ / "odd").string(), "--json"});
  for (const char c : run.out) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  const std::vector<Json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects[0]["file"], (base_ / "odd" / (hostile + ".qvr")).string());
  EXPECT_EQ(objects[1]["file"],
            Json({{"bytes", (base_ / "odd").string() + "/caf\u00e9.qvr"}}));
}
#endif

}  // namespace
}  // namespace qvrtest
