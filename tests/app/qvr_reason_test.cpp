// Failure reasons as the qvr tool shows them: what was wrong, in which tag, at which offset.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "app/conversion.h"
#include "core/check.h"
#include "core/reason.h"
#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "format/tag_types.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/sample_file.h"
#include "support/v2_walker.h"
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
  // Bare leaves one after another (a type nobody reads, and a force outside every mesh), the
  // converter's reader keeps in one run: a failure still names the tag of the run it is in.
  Tag longUnknown = MakeTag(kTagUnnamed57);
  longUnknown.TotalSize(1000);
  // Mesh names index a table of five strings with 7; the table spans 32 to 224.
  const Bytes badName =
      BuildFile(Root({StrTbl({"a", "b", "c", "d", "e"}),
                      SimMesh({.vertexCount = 0}, {AssignSubObj(7, 0)}).Pad(12)}));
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
      {"the last of a run of bare leaves claims bytes past the end",
       AfterStrings(
           {MakeTag(kTagCtLocalRange), MakeTag(kTagForce), longUnknown, MakeTag(kTagCtLocalRange)}),
       "file ends inside a tag of type 57 at offset 120"},
      {"a tag of a run of bare leaves smaller than its header",
       AfterStrings({MakeTag(kTagCtLocalRange), MakeTag(kTagForce), tinyForce}),
       "a tag is smaller than its header in a SimMesh_Force tag at offset 120"},
      {"cut inside the header after a run of bare leaves",
       Cut(AfterStrings({MakeTag(kTagCtLocalRange), MakeTag(kTagForce), MakeTag(kTagCtLocalRange)}),
           120 + 6),
       "file ends inside a SimMesh_CtLocalRange tag at offset 120"},
      {"not a cloth file", Bytes{1, 0, 0, 0},
       "not a cloth file: it does not begin with a root tag"},
      {"a whole file", SampleFile(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReasonOfConverting(c.input), c.reason) << c.what;
  }
}

// The offset of the first tag of the type in pre-order, as the header reader finds it.
std::uint64_t OffsetOfFirst(const Bytes& file, std::uint32_t type) {
  StClothFile loaded;
  loaded.fileImage.assign(file.begin(), file.end());
  CConsole console(CConsole::Mode::kCapture);
  loaded.LoadHeaders(console);
  std::vector<const StTag*> pending = {loaded.document->rootTag.get()};
  while (!pending.empty()) {
    const StTag* tag = pending.front();
    pending.erase(pending.begin());
    if (tag->eType == type) {
      return tag->FilePosition();
    }
    pending.insert(pending.begin(), tag->Children().size(), nullptr);
    for (std::size_t i = 0; i < tag->Children().size(); ++i) {
      pending[i] = &tag->Children()[i];
    }
  }
  throw std::invalid_argument("no tag of type " + std::to_string(type));
}

std::string ReasonOfReadingVersion2(const Bytes& input) {
  CConsole console(CConsole::Mode::kCapture);
  try {
    ReadVersion2Image("in.qvr", input, console);
  } catch (...) {
    return ReasonFor(std::current_exception()).Text();
  }
  return "";
}

Bytes InMesh(std::vector<Tag> children) {
  return BuildFile(Root({NodeTbl({"root", "spine"}), StrTbl({"cape"}),
                         SimMesh({.vertexCount = 2}, std::move(children))}));
}

// Every failure of a tag, in decoding or encoding, version 1 or 2, says which list, group or
// node, in which tag and at which offset.
TEST(ReasonTest, FailuresOfATagNameWhatInItAndWhere) {
  // Line 1 is counted but both entries fill slot 0.
  const Bytes unfilledLine =
      BuildFile(Root({NodeTbl({"root", "spine"}), StrTbl({"cape"}),
                      SimLine({.vertexCount = 2},
                              {AssignNodeNarrow({{FloatBits(1), FloatBits(2), FloatBits(3), 0}}),
                               LineDef({{0, 0, 0}, {0, 0, 0}})})}));
  // One group of two references, and a weighted reference to group 99.
  const Bytes weighted = InMesh({AssignSimVtx({1, 2}), RcnSubObj({.groupSizes = {2},
                                                                  .references = {0, 1},
                                                                  .weightGroupSizes = {1},
                                                                  .weights = {{99, 1}}})});
  // A skin of one vertex, its vectors and one node reference, then the vertex's slots.
  const auto skinFile = [](std::uint32_t slotsPerVertex, const std::vector<SkinSlot>& slots) {
    return InMesh({Skin({.nodeReferences = {1},
                         .vectorsA = {{0, 0, 0, 0}},
                         .vectorsB = {{0, 0, 0, 0}},
                         .slotsPerVertex = slotsPerVertex,
                         .slots = {slots}})});
  };
  // Two slots; the first counts three influences, so both are read and a third is counted.
  const Bytes overcounted = skinFile(2, {{3, 0, 1}, {3, 0, 1}});
  const Bytes badReference = skinFile(1, {{1, 5, 1}});
  const Bytes hugeVertex = skinFile(0x7FFFFFFFu, {});  // one vertex's slots past any file
  const Bytes longList = InMesh({MakeTag(kTagAssignSubObjVtx, Fields().U32(0).U32(0xFFFFFFFFu))});

  // Version 2: the converter's output of the sample, its skin's node count made huge, and a
  // String's text left without its end.
  const Bytes output = Convert(SampleFile()).output;
  const std::uint64_t skin = OffsetOfFirst(output, kTagSkin);
  const Bytes hugeNodeCount = WithWord(output, skin + 12, 0xFFFFFFFFu);
  const std::uint64_t string = OffsetOfFirst(output, kTagString);
  Bytes endlessText = output;
  for (std::size_t i = 16; i < 32; ++i) {
    endlessText[string + i] = 'x';
  }
  const std::uint64_t groups = OffsetOfFirst(output, kTagRcnSubObj);
  const Bytes shortBlock = WithWord(output, groups + 24, 4);  // the group block's length

  struct Case {
    const char* what;
    std::string reason;
    std::string expected;
  };
  const auto at = [](std::uint64_t offset) { return " at offset " + std::to_string(offset); };
  const Case cases[] = {
      {"a line no entry fills", ReasonOfConverting(unfilledLine),
       "line 1 of the definition runs over no nodes (no entry gave it any, or its first node "
       "lies after its last) in a SimLine_LineDef tag" +
           at(OffsetOfFirst(unfilledLine, kTagLineDef))},
      {"a weighted reference to a group the mesh lacks", ReasonOfConverting(weighted),
       "vertex group index 99 outside the mesh's vertex groups of 1 entry in a "
       "SimMesh_RCNSubObj tag" +
           at(OffsetOfFirst(weighted, kTagRcnSubObj))},
      {"a skin vertex counting more influences than it holds", ReasonOfConverting(overcounted),
       "vertex 0 of the mesh's skin counts 3 influences but holds 2 in a SimMesh_Skin tag" +
           at(OffsetOfFirst(overcounted, kTagSkin))},
      {"a slot naming a reference the skin lacks", ReasonOfConverting(badReference),
       "node reference index 5 outside the skin's node references of 1 entry in a "
       "SimMesh_Skin tag" +
           at(OffsetOfFirst(badReference, kTagSkin))},
      {"one entry the file cannot hold", ReasonOfConverting(hugeVertex),
       "the slot list of 1 entry of 17179869176 bytes runs past the end of the file in a "
       "SimMesh_Skin tag" +
           at(OffsetOfFirst(hugeVertex, kTagSkin))},
      {"a count the file cannot hold", ReasonOfConverting(longList),
       "the vertex list of 4294967295 entries of 4 bytes runs past the end of the file in a "
       "SimMesh_AssignSubObjVtx tag" +
           at(OffsetOfFirst(longList, kTagAssignSubObjVtx))},
      {"version 2: a count its tag cannot hold", ReasonOfReadingVersion2(hugeNodeCount),
       "the node list runs past the end of a SimMesh_Skin tag" + at(skin)},
      {"version 2: a text without its end", ReasonOfReadingVersion2(endlessText),
       "the text runs past the end of a String tag" + at(string)},
      {"version 2: a group list longer than its block", ReasonOfReadingVersion2(shortBlock),
       "the vertex reference list runs past its block's length of 4 bytes in a "
       "SimMesh_RCNSubObj tag" +
           at(groups)},
      {"version 2: a file cut inside a tag", ReasonOfReadingVersion2(Cut(output, skin + 40)),
       "file ends inside a SimMesh_Skin tag" + at(skin)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reason, c.expected) << c.what;
  }
}

TEST(ReasonTest, AFailureWhileEncodingNamesTheInputTag) {
  auto loaded = LoadDocument(SampleFile());
  // The cape's first collision-vertex tag (at 1416) asks for a group past its mesh's two.
  StTag& pattern = loaded->root().Children()[2].Children()[14];
  StTag& colVtx = pattern.Children()[0].Children()[1];
  ASSERT_EQ(colVtx.FilePosition(), 1416u);
  colVtx.SetColVtxIndex(2);
  try {
    EncodeClothFile(loaded->file.document, loaded->console);
    ADD_FAILURE() << "encoded";
  } catch (...) {
    EXPECT_EQ(ReasonFor(std::current_exception()).Text(),
              "collision vertex group index 2 outside the mesh's collision vertex groups of 2 "
              "entries in a SimMesh_ColVtx tag at offset 1416");
  }
}

}  // namespace
}  // namespace qvrtest
