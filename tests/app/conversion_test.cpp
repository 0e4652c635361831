/*
 * Tests output naming and in-memory conversion. Images built from tags go through Convert, and the
 * outcome, thrown flag, console text and output bytes are compared. The conversion cases turn on
 * whether a readable tree holds a SimMesh_Collection: converting a mesh adds one, and its presence
 * marks a file as version 2 even when a payload fails to decode.
 */
#include "app/conversion.h"

#include <gtest/gtest.h>

#include "support/convert.h"
#include "support/fixtures.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

TEST(OutputPathTest, ReplacesTheFirstQvrOfTheFileNameOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.qvr", "x_reformat.qvr"},
      {"dir/x.qvr", "dir/x_reformat.qvr"},
      {"a.qvr.qvr", "a_reformat.qvr.qvr"},
      {"cape.qvr.bak", "cape_reformat.qvr.bak"},
      {"notes.txt", "notes.txt_reformat.qvr"},
      {"dir/a.QVR", "dir/a.QVR_reformat.qvr"},
      {"/data/a.qvr/b.qvr", "/data/a.qvr/b_reformat.qvr"},
      {"/data/a.qvr/notes", "/data/a.qvr/notes_reformat.qvr"},
#ifdef _WIN32
      {"D:\\a.qvr\\b.qvr", "D:\\a.qvr\\b_reformat.qvr"},
#endif
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(OutputPathFor(input), output) << input;
    // An output path equal to the input would overwrite the source file.
    EXPECT_NE(OutputPathFor(input), input);
  }
}

TEST(ReplaceFirstTest, ReplacesOnlyTheFirstExactOccurrence) {
  EXPECT_EQ(ReplaceFirst("a.qvr.qvr", ".qvr", "_r.qvr"), "a_r.qvr.qvr");
  EXPECT_EQ(ReplaceFirst("a.QVR", ".qvr", "_r.qvr"), "a.QVR");
  EXPECT_EQ(ReplaceFirst("", ".qvr", "x"), "");
}

TEST(ConvertImageTest, OwnOutputIsAlreadyFormatted) {
  Tag mesh = SimMesh({.vertexCount = 3, .flag0 = 1}, {MakeTag(kTagCtLocalRange, Fields().U32(2))});
  const Converted first = Convert(BuildFile(Root({NodeTbl({"n"}), StrTbl({"cape"}), mesh})));
  ASSERT_EQ(first.outcome, FileOutcome::kConverted);

  // The first output now holds a collection around the mesh's child, which is what the second pass
  // recognises.
  const Converted second = Convert(first.output);
  EXPECT_FALSE(second.threw);
  EXPECT_EQ(second.outcome, FileOutcome::kAlreadyFormatted);
  EXPECT_TRUE(second.output.empty());
  EXPECT_TRUE(second.out.ends_with("\n{QVR Conv} File is already formatted.\n")) << second.out;
}

TEST(ConvertImageTest, VersionTwoTagsMakeDecodingFailuresAlreadyFormatted) {
  // The String's text runs to the end of the image: a broken version-1 file, but a file whose
  // tree holds a SimMesh_Collection is a version-2 file and is left alone.
  const Tag broken =
      MakeTag(kTagStrTbl, Fields().Zeros(16), {MakeTag(kTagString, Fields().U32(0).Raw({'a'}))});
  const Converted plain = Convert(BuildFile(Root({broken})));
  EXPECT_TRUE(plain.threw);

  const Converted marked = Convert(BuildFile(Root({Collection(), broken})));
  EXPECT_FALSE(marked.threw);
  EXPECT_EQ(marked.outcome, FileOutcome::kAlreadyFormatted);
  // The head line shows that reading had begun before the file was judged to be version 2.
  EXPECT_NE(marked.out.find("StHead"), std::string::npos);
  EXPECT_EQ(marked.out.substr(marked.out.find("\n{QVR Conv}")),
            "\n{QVR Conv} File is already formatted.\n");

  // Headers that do not read to the end make a broken file, whatever tags they named.
  Tag beyond = MakeTag(kTagCtLocalRange);
  // The declared total of 4096 bytes runs far past the end of this small image, so the header walk
  // fails although a collection came first.
  beyond.TotalSize(4096);
  const Converted truncated =
      Convert(BuildFile(Root({Collection(), beyond, MakeTag(kTagCtLocalRange)})));
  EXPECT_TRUE(truncated.threw);
}

TEST(ConvertImageTest, ConvertedFilesWalkBackByTheContainerRules) {
  Tag mesh = SimMesh({.vertexCount = 3, .flag0 = 1}, {MakeTag(kTagCtLocalRange, Fields().U32(2))});
  const Converted result =
      Convert(BuildFile(Root({NodeTbl({"n"}), StrTbl({"cape"}), mesh, MakeTag(kTagBoxS)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  // The mesh's child moves under the collection, while Box_S, a child of the root, keeps its
  // place.
  EXPECT_EQ(Shape(WalkV2(result.output)),
            "Root(NodeTbl(String),StrTbl(String),SimMesh(SimMesh_Collection(SimMesh_CtLocalRange)),"
            "Box_S)");
}

}  // namespace
}  // namespace qvrtest
