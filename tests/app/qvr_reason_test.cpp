// Failure reasons as the qvr tool shows them: what was wrong, in which tag, at which offset.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "app/conversion.h"
#include "core/reason.h"
#include "format/tag_types.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

// The reason the whole conversion of the bytes fails with, or "" when it does not fail.
std::string ReasonOfConverting(const Bytes& input) {
  CConsole console(CConsole::Mode::kCapture);
  try {
    DecodeAndEncodeImage("in.qvr", input, console);
  } catch (...) {
    return ReasonFor(std::current_exception()).Text();
  }
  return "";
}

Bytes Cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

Bytes WithWord(Bytes bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

// A string table of one entry spans 32 to 96, so the tag after it begins at 96.
Bytes AfterStrings(std::vector<Tag> tags) {
  tags.insert(tags.begin(), StrTbl({"a"}));
  return BuildFile(Root(std::move(tags)));
}

TEST(ReasonTest, FailuresSayWhatWasWrongInWhichTagAndWhere) {
  const Bytes force = AfterStrings({MakeTag(kTagForce, Fields().Zeros(8))});
  Tag longForce = MakeTag(kTagForce, Fields().Zeros(8));
  longForce.TotalSize(1000);
  Tag rootCountsTwo = Root({StrTbl({"a"})});
  rootCountsTwo.Count(2);
  Tag tinyForce = MakeTag(kTagForce);
  tinyForce.TotalSize(4);
  // Mesh names index a table of five strings with 7; the table spans 32 to 224.
  const Bytes badName =
      BuildFile(Root({StrTbl({"a", "b", "c", "d", "e"}),
                      MakeTag(kTagSimMesh, Fields().I32(0).U32(0).U32(0).U32(0).U32(0).Zeros(12),
                              {MakeTag(kTagAssignSubObj, Fields().I32(7).I32(0).Zeros(8))})}));
  // The sample's cape skin (at 604) refers to nodes of a table of four: make one refer to 9.
  const Bytes badNode = WithWord(SampleFile(), 604 + 12 + 20 + 128, 9);
  // The collider's link target (at 2212) names its source mesh at +12: "cape" becomes "cope".
  Bytes badSource = SampleFile();
  badSource[2212 + 12 + 1] = 'o';

  struct Case {
    const char* what;
    Bytes input;
    std::string reason;
  };
  const Case cases[] = {
      {"cut inside a header, type readable", Cut(force, 96 + 6),
       "file ends inside a SimMesh_Force tag at offset 96"},
      {"cut inside a header's type word", Cut(force, 96 + 2),
       "file ends inside a tag at offset 96"},
      {"a leaf claims bytes past the end", AfterStrings({longForce, MakeTag(kTagForce)}),
       "file ends inside a SimMesh_Force tag at offset 96"},
      {"the root counts more children than the file holds", BuildFile(rootCountsTwo),
       "file ends inside a Root tag at offset 0"},
      {"the root's own header is cut", Cut(force, 10), "file ends inside a Root tag at offset 0"},
      {"a payload read runs past the end", AfterStrings({MakeTag(kTagSimMesh, Fields().I32(0))}),
       "file ends inside a SimMesh tag at offset 96"},
      {"a string index outside the table", badName,
       "string index 7 outside the string table of 5 entries in a SimMesh tag at offset 224"},
      {"a node index outside the table", badNode,
       "node index 9 outside the node table of 4 entries in a SimMesh_Skin tag at offset 604"},
      {"a link target without its source mesh", badSource,
       "no mesh named \"cope\" for a link target in a SimMesh_SimLinkTar tag at offset 2212"},
      {"a tag smaller than its header", AfterStrings({tinyForce}),
       "a tag is smaller than its header in a SimMesh_Force tag at offset 96"},
      {"not a cloth file", Bytes{1, 0, 0, 0},
       "not a cloth file: it does not begin with a root tag"},
      {"a whole file", SampleFile(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReasonOfConverting(c.input), c.reason) << c.what;
  }
}

TEST(ReasonTest, AFailureWhileEncodingNamesTheInputTag) {
  auto loaded = LoadDocument(SampleFile());
  // The cape's first collision-vertex tag (at 1416) asks for a group past its mesh's two.
  StTag& pattern = *loaded->root().children[2]->children[14];
  StTag& colVtx = *pattern.children[0]->children[1];
  ASSERT_EQ(colVtx.filePosition, 1416u);
  colVtx.colVtxIndex = 2;
  try {
    EncodeClothFile(loaded->file.document, loaded->console);
    ADD_FAILURE() << "encoded";
  } catch (...) {
    EXPECT_EQ(ReasonFor(std::current_exception()).Text(),
              "index 2 outside a list of 2 entries in a SimMesh_ColVtx tag at offset 1416");
  }
}

}  // namespace
}  // namespace qvrtest
