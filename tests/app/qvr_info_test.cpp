// qvr's commands run in this process on files of the scratch folder: the shape of info's text,
// the fields of its JSON, and the ways to ask for the help.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/qvr_run.h"
#include "core/carried_over.h"
#include "format/tag_types.h"
#include "support/fixtures.h"
#include "support/sample_file.h"
#include "support/scratch.h"

namespace qvrtest {
namespace {

using Json = nlohmann::ordered_json;

// Counts newline characters, so a last line without its newline would not be counted.
std::size_t LinesOf(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class QvrInfoTest : public CScratchTest {
 protected:
  // Returns the path in the form Qvr takes as an argument; the lines that check and convert print
  // repeat it as given.
  std::string Write(const char* name, const Bytes& bytes) {
    WriteFileBytes(base_ / name, bytes);
    return (base_ / name).string();
  }
};

TEST_F(QvrInfoTest, DepthAndSummaryShowLessOfTheSameText) {
  const std::string sample = Write("sample.qvr", SampleFile());
  const Ran whole = Qvr({"info", sample});
  const Ran summary = Qvr({"info", sample, "--summary"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(summary.status, 0);
  EXPECT_TRUE(summary.out.starts_with("file size: ")) << summary.out;
  // The newline that opens each part pins it to the start of a line. The node table's part runs on
  // to the next heading, so the table holds just these four names, while the string table's part
  // covers the first two of its six.
  for (const char* part :
       {"\nstring table: 6 entries\n  0 \"cape_obj\"\n  1 \"cape\"\n",
        "\nnode table: 4 entries\n  0 \"root\"\n  1 \"spine\"\n  2 \"hip\"\n  3 \"knee\"\ntags:\n",
        "\ntags not carried over: 1\n  SimMesh_Wind (45): 1, the first at 1864 (0x748)\n"}) {
    EXPECT_NE(summary.out.find(part), std::string::npos) << part << summary.out;
  }
  // The tree (57 tags), a blank line, the summary; at depth 1 the root and its 8 children.
  EXPECT_EQ(whole.out, whole.out.substr(0, whole.out.size() - summary.out.size()) + summary.out);
  EXPECT_EQ(LinesOf(whole.out), 57 + 1 + LinesOf(summary.out));
  const Ran depthOne = Qvr({"info", sample, "--depth", "1"});
  EXPECT_EQ(LinesOf(depthOne.out), 9 + 1 + LinesOf(summary.out));
  EXPECT_TRUE(depthOne.out.ends_with("\n\n" + summary.out));
  // The depth limit hides a tag's children but not their number: SimMesh still says 18, and the
  // next line is its sibling, at 416 + 1464 = 1880, its offset plus its sTotalSize.
  EXPECT_NE(depthOne.out.find("\n  416 (0x1a0) SimMesh (5) sSize 48 sTotalSize 1464 children 18\n"
                              "  1880 (0x758) SimLine (27)"),
            std::string::npos)
      << depthOne.out;
  // Depth 0 means the root alone, not "no limit"; the blank line and the summary still follow.
  const Ran depthZero = Qvr({"info", sample, "--depth", "0"});
  EXPECT_TRUE(
      depthZero.out.starts_with("0 (0x0) Root (0) sSize 32 sTotalSize 2612 children 8\n\n"
                                "file size: "))
      << depthZero.out;
}

TEST_F(QvrInfoTest, JsonHoldsTheSummaryOfTheText) {
  const Json info = Json::parse(Qvr({"info", Write("sample.qvr", SampleFile()), "--json"}).out);
  std::vector<std::string> keys;
  // ordered_json keeps the fields in the order of the parsed text, so the comparison below checks
  // their order as well as their names.
  for (const auto& [key, value] : info.items()) {
    keys.push_back(key);
  }
  // The list is exact: a file that decodes has no decodeFailure field, not even an empty one.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"file", "bytes", "version", "root", "tagCounts", "meshes",
                                      "strings", "nodeNames", "notCarriedOver", "readsPastEnd"}));
  EXPECT_EQ(info["tagCounts"].size(), 35u);
  EXPECT_EQ(info["tagCounts"][0], Json({{"type", 0}, {"name", "Root"}, {"count", 1}}));
  // Types the file does not have are left out, so an index is not a type number: 24 stands at
  // index 23 because one lower type is absent. The 11 strings are the 4 node names, the 6 string
  // table entries and one elsewhere in the tree.
  EXPECT_EQ(info["tagCounts"][23], Json({{"type", 24}, {"name", "String"}, {"count", 11}}));
  // A braced list of plain strings makes a JSON array; the braced pairs above, each led by a
  // string, make an object.
  EXPECT_EQ(info["strings"], Json({"cape_obj", "cape", "Line", "rope", "collider", "colid"}));
  EXPECT_EQ(info["nodeNames"], Json({"root", "spine", "hip", "knee"}));
  EXPECT_EQ(info["notCarriedOver"], Json::parse(R"([{"type": 45, "name": "SimMesh_Wind", "count": 1,
                             "firstOffset": 1864}])"));
  EXPECT_EQ(info["root"]["childCount"], 8);
}

// A file whose tree reads but whose payloads do not decode: what would be carried over is not
// known, and the summary says why it does not convert. A version-2 file is not decoded as
// version 1 at all.
TEST_F(QvrInfoTest, AFileThatDoesNotConvertSaysWhy) {
  // Five strings have the indices 0 to 4, and the assignment asks for 7. The SimMesh begins at
  // 224: 32 bytes of root, 32 of string table and five strings of 32 each. The message names the
  // SimMesh, not the assignment inside it.
  const std::string badName = Write(
      "bad.qvr", BuildFile(Root({StrTbl({"a", "b", "c", "d", "e"}),
                                 SimMesh({.vertexCount = 0}, {AssignSubObj(7, 0)}).Pad(12)})));
  // The status stays 0: the tree was read whole, so "does not convert" is something info reports,
  // not a failure of info itself.
  const Ran text = Qvr({"info", badName, "--summary"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(
      text.out.ends_with("does not convert: string index 7 outside the string table of 5 "
                         "entries in a SimMesh tag at offset 224\n"))
      << text.out;
  EXPECT_EQ(text.out.find("not carried over"), std::string::npos);
  const Json info = Json::parse(Qvr({"info", badName, "--json"}).out);
  // Null stands for "not known"; an empty list would claim that everything is carried over. The
  // key has to be present, because operator[] on a const Json cannot add a missing one.
  EXPECT_TRUE(info["notCarriedOver"].is_null());
  EXPECT_EQ(info["decodeFailure"]["offset"], 224);
  // The strings are listed in full although the decoding failed.
  EXPECT_EQ(info["strings"].size(), 5u);
  EXPECT_TRUE(info["nodeNames"].is_null());  // the file has no node table

  const Json v2 =
      Json::parse(Qvr({"info", Write("v2.qvr", BuildFile(Root({Collection()}))), "--json"}).out);
  EXPECT_EQ(v2["version"], 2);
  EXPECT_TRUE(v2["notCarriedOver"].is_null());
  // No decoding was tried, so there is no failure to report; this field is what tells the two
  // kinds of null apart.
  EXPECT_FALSE(v2.contains("decodeFailure"));
}

// The cape's SimMesh_SkinPaste (at 860, 28 bytes) counts 43 values instead of 3: its list reads
// 160 bytes of the tags after it. The file converts as before, and users are told.
TEST_F(QvrInfoTest, ReadsPastATagsEndAreSaidOnTheFilesLineAndInTheSummary) {
  Bytes bytes = SampleFile();
  // These two checks pin the sample's layout, so that a changed sample stops the test here instead
  // of having some other byte edited.
  ASSERT_EQ(ReadU32(bytes, 860), kTagSkinPaste);
  ASSERT_EQ(ReadU32(bytes, 860 + 12), 3u);
  // The count follows the tag's 12 header bytes, lowest byte first, and was 3, so setting one byte
  // makes it 43. The 40 extra values of 4 bytes each are the 160 bytes reported below.
  bytes[860 + 12] = 43;
  const std::string file = Write("past.qvr", bytes);
  // Both kinds of note share one pair of brackets, parted by a semicolon, and check and convert
  // must word them alike.
  const std::string note =
      " (1 tag not carried over: SimMesh_Wind; SimMesh_SkinPaste at offset 860 reads 160 bytes "
      "past its end)\n";
  const Ran check = Qvr({"check", file});
  EXPECT_EQ(check.out, file + ": version 1, converts" + note +
                           "1 to convert, 0 already version 2, 0 failed\n");
  const Ran convert = Qvr({"convert", file, "-o", (base_ / "out").string()});
  EXPECT_TRUE(convert.out.starts_with("converted " + file + " -> " +
                                      (base_ / "out" / "past_reformat.qvr").string() + note))
      << convert.out;

  const Ran summary = Qvr({"info", file, "--summary"});
  EXPECT_NE(summary.out.find("\ntags that read past their end: 1\n"
                             "  SimMesh_SkinPaste at 860 (0x35c): 160 bytes past its end\n"),
            std::string::npos)
      << summary.out;
  const Json info = Json::parse(Qvr({"info", file, "--json"}).out);
  EXPECT_EQ(info["readsPastEnd"],
            Json::parse(R"([{"offset": 860, "type": 11, "name": "SimMesh_SkinPaste",
                             "bytes": 160}])"));
  // The sample as it is reads nothing past any tag's end.
  const std::string sample = Write("sample.qvr", SampleFile());
  // The JSON keeps the field with an empty list, while the text leaves the whole section out.
  EXPECT_EQ(Json::parse(Qvr({"info", sample, "--json"}).out)["readsPastEnd"], Json::array());
  EXPECT_EQ(Qvr({"info", sample}).out.find("past their end"), std::string::npos);
}

TEST(ConversionNotesTest, ReadsPastTheirEndAreNamedAFewAtATime) {
  EXPECT_EQ(ReadsPastEndText({}), "");
  EXPECT_EQ(NotesSuffix({}), "");
  // The first list holds tags not carried over, the second the reads past an end; with one of them
  // empty there is no semicolon.
  EXPECT_EQ(NotesSuffix({{{45, 1, 100}}, {}}), " (1 tag not carried over: SimMesh_Wind)");
  // Each entry is a type, the tag's offset and the bytes read past its end. The offsets are out of
  // order, and the text below keeps the order of the list.
  const std::vector<StReadPastEnd> reads = {
      {11, 860, 160}, {10, 836, 1}, {21, 604, 8}, {21, 900, 4}, {21, 990, 4}};
  EXPECT_EQ(NotesSuffix({{}, {reads[1]}}),
            " (SimMesh_SkinCalc at offset 836 reads 1 byte past its end)");
  // Three reads are spelled out and the other two only counted. They count as tags, not types:
  // both are of type 21, which the third has already named.
  EXPECT_EQ(ReadsPastEndText(reads),
            "SimMesh_SkinPaste at offset 860 reads 160 bytes past its end, SimMesh_SkinCalc at "
            "offset 836 reads 1 byte past its end, SimMesh_Skin at offset 604 reads 8 bytes past "
            "its end and 2 more tags");
}

TEST(QvrHelpTest, SlashQuestionMarkAndHelpPrintTheHelp) {
  // The request works alone or with a subcommand, and with a subcommand it may stand before or
  // after it.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"/?"}, {"help"}, {"--help"}, {"help", "convert"}, {"convert", "/?"}}) {
    const Ran run = Qvr(arguments);
    EXPECT_EQ(run.status, 0) << arguments.back();
    EXPECT_EQ(run.err, "");
    // One argument asks for the general help, two for that of convert. Either way it goes to
    // standard output with status 0, as an answer and not as a usage error.
    const std::string usage = arguments.size() == 1 ? "\nUsage: qvr [OPTIONS] SUBCOMMAND"
                                                    : "\nUsage: qvr convert [OPTIONS] PATH";
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace qvrtest
