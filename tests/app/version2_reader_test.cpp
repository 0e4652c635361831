// The version-2 reader: every file the converter writes reads back into records that encode to
// the same bytes; the rules that takes, one fixture each; broken version-2 files fail saying
// where; a document built in memory encodes as the file it describes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "core/check.h"
#include "corpus_files.h"
#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/tag_types.h"
#include "property_inputs.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/sample_file.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

constexpr float kNaN = __builtin_nanf("");

// Reads a version-2 file back; a failure leaves as an exception.
StVersion2Reading ReadBack(const Bytes& file) {
  CConsole console(CConsole::Mode::kCapture);
  return ReadVersion2Image("out.qvr", file, console);
}

// Converts the version-1 file and reads its output back; the failures say what differs.
void ExpectReadsBackAsWritten(const Bytes& input, const std::string& what) {
  const Converted converted = Convert(input);
  ASSERT_EQ(converted.outcome, FileOutcome::kConverted) << what;
  try {
    const StVersion2Reading reading = ReadBack(converted.output);
    EXPECT_FALSE(reading.differenceOffset.has_value())
        << what << ": re-encodes differently from offset " << *reading.differenceOffset
        << " in a tag of type " << reading.differenceTagType;
  } catch (const std::exception& failure) {
    ADD_FAILURE() << what << ": does not read back: " << failure.what();
  }
}

const WalkedTag& FirstOfType(const WalkedTag& root, std::uint32_t type) {
  return *TagsOfType(root, type).at(0);
}

// ---- The property --------------------------------------------------------------------------

// Files the converter writes: from the fuzz corpus, the regressions, the sample, and the
// mutations of the file that uses every tag type that still convert.
TEST(Version2ReaderTest, EveryOutputReadsBackAndEncodesToTheSameBytes) {
  const std::vector<CorpusFile> inputs = PropertyInputs();

  std::size_t checked = 0;
  for (const CorpusFile& input : inputs) {
    const Converted converted = Convert(input.bytes, "in.qvr", 1u << 20);
    if (converted.outcome != FileOutcome::kConverted) {
      continue;
    }
    ++checked;
    CConsole console(CConsole::Mode::kCapture);
    const StImageCheck check = CheckImage("out.qvr", converted.output, console);
    if (check.version == 1) {
      // Without a mesh or a copy the output holds no tag of version 2, and reads as version 1,
      // which it need not survive (a table ending in a bare header does not): read it as
      // version 2 all the same.
      ExpectReadsBackAsWritten(input.bytes, input.name);
      continue;
    }
    if (check.failure != nullptr) {
      try {
        std::rethrow_exception(check.failure);
      } catch (const std::exception& failure) {
        ADD_FAILURE() << input.name << ": does not read back: " << failure.what();
      }
      continue;
    }
    ASSERT_TRUE(check.version2.has_value());
    EXPECT_FALSE(check.version2->differenceOffset.has_value())
        << input.name << ": re-encodes differently from offset "
        << *check.version2->differenceOffset << " in a tag of type "
        << check.version2->differenceTagType;
  }
  EXPECT_GT(checked, 200u);
}

// ---- The rules that reading back takes, one fixture each -----------------------------------

const std::vector<std::string> kNodes = {"root", "spine", "arm", "hand"};

Tag Mesh(std::vector<Tag> children, std::uint32_t vertexCount = 2) {
  return SimMesh({.vertexCount = vertexCount, .flag0 = 1}, std::move(children));
}

Tag SkinOfTwo(const std::vector<float>& firstX) {
  // Two vertices; the second has no influence, and its slot 0 names the second reference.
  SkinFields skin{.nodeReferences = {1, 3},
                  .vectorsB = {FloatVec(0, 0, 1, 0), FloatVec(0, 1, 0, 0)},
                  .slotsPerVertex = 1,
                  .slots = {{{1, 0, 1.0f}}, {{0, 1, 0.5f}}}};
  for (float x : firstX) {
    skin.vectorsA.push_back(FloatVec(x, 2, 3, 4));
  }
  return Skin(skin);
}

Tag RcnWithGroups() {
  return Rcn({1, 2, 3, 4}, {RcnSubObj({.groupSizes = {2},
                                       .references = {0, 1},
                                       .weightGroupSizes = {1},
                                       .weights = {{0, 0.5f}}})});
}

// Line nodes read wide: a node, then x, y, z, w. The first's z has its low half set and its w
// is zero, as the look-ahead wants; the narrow layout written for them looks wide to it too.
Tag WideAssignment() {
  const WideNode p = {1, FloatBits(5), FloatBits(5), FloatBits(0.1f), FloatBits(0)};
  const WideNode a = {2, FloatBits(0), FloatBits(1), FloatBits(1), FloatBits(0)};
  const WideNode q = {3, FloatBits(kNaN), FloatBits(0), FloatBits(0), FloatBits(0)};
  return AssignNodeWide({p, a, p, q});  // Q at no comparable position
}

// Line 0 runs over A and P, so its ends are written as the first A (1) and the first P at that
// position (0): its first end after its last. Line 1 ends at Q, whose position matches nothing:
// -1.
Tag LineDefinition() {
  return LineDef({{0, 1, 2}, {1, 3, 3}});
}

TEST(Version2ReaderTest, EachRuleOfTheWrittenFormHoldsItsFixture) {
  const Tag tables = StrTbl({"cape", "Line"});
  struct Case {
    const char* rule;
    Bytes input;
  };
  const Case cases[] = {
      // Every tag of these types writes its mesh's accumulated or last lists: read once.
      {"repeated tags read once",
       BuildFile(
           Root({NodeTbl(kNodes), tables,
                 Mesh({AssignSubObj(0, 0), AssignSubObjVtx({4, 5, 6}), AssignSubObjVtx({7}),
                       AssignSimVtx({4, 5}), RcnWithGroups(), RcnWithGroups(), SkinOfTwo({1, 2}),
                       SkinOfTwo({3, 4}), SkinCalc({1}), SkinCalc({0, 2})})}))},
      {"the skin's count from its size and its node list as written",
       BuildFile(
           Root({NodeTbl(kNodes), tables, Mesh({AssignSubObj(0, 0), SkinOfTwo({1, 2})}, 7)}))},
      {"line ends as written, and the narrow assignment read narrow",
       BuildFile(Root({NodeTbl(kNodes), tables,
                       SimLine({.vertexCount = 4}, {WideAssignment(), LineDefinition()})}))},
      {"skin-calculation indices of -1 written as -1",
       BuildFile(Root({NodeTbl(kNodes), tables,
                       Mesh({AssignSubObj(0, 0), SkinOfTwo({kNaN, 2}), SkinCalc({0, 1})})}))},
      // The skin stands in a later pattern's stacks and becomes a Copy_Node: only the
      // collection's count of its vectors is left.
      {"the collection's vector count kept per mesh",
       BuildFile(Root({NodeTbl(kNodes), tables,
                       Mesh({AssignSubObj(0, 0), Pattern({AssignSubObjVtx({1})}, 0),
                             Pattern({SkinOfTwo({1, 2})}, 0)})}))},
      // "Line" is not in the table, which holds an empty text: the line's assignment names
      // its mesh -1, which is not the position of any text. The table keeps its duplicate.
      {"missing names and the table's duplicates",
       BuildFile(Root({NodeTbl(kNodes), StrTbl({"cape", "", "cape"}),
                       SimLine({.vertexCount = 4}, {AssignSubObj(0, 0)})}))},
  };
  for (const Case& c : cases) {
    ExpectReadsBackAsWritten(c.input, c.rule);
  }

  // What the fixtures rest on: the rules' values are in the outputs.
  const WalkedTag lineRoot = WalkV2(Convert(cases[2].input).output);
  const WalkedTag& definition = FirstOfType(lineRoot, kTagLineDef);
  EXPECT_EQ(definition.Word(20), 1u);
  EXPECT_EQ(definition.Word(24), 0u);
  EXPECT_EQ(definition.Word(36), 0xFFFFFFFFu);
  const WalkedTag calcRoot = WalkV2(Convert(cases[3].input).output);
  EXPECT_EQ(FirstOfType(calcRoot, kTagSkinCalc).Word(16), 0xFFFFFFFFu);
  const WalkedTag collectionRoot = WalkV2(Convert(cases[4].input).output);
  EXPECT_EQ(FirstOfType(collectionRoot, kTagCollection).Word(20), 2u);
}

TEST(Version2ReaderTest, RepeatedTagsFillTheirRecordOnce) {
  const Bytes input =
      BuildFile(Root({NodeTbl(kNodes), StrTbl({"cape"}),
                      Mesh({AssignSubObj(0, 0), AssignSubObjVtx({4, 5}), AssignSubObjVtx({7})})}));
  const Bytes output = Convert(input).output;
  StClothFile file;
  file.fileImage.assign(output.begin(), output.end());
  CConsole console(CConsole::Mode::kCapture);
  file.LoadVersion2(console);
  const StSimMesh& mesh = *file.document->rootTag->Children()[2].simMesh;
  EXPECT_EQ(mesh.subObjVertices.size(), 3u);
  EXPECT_EQ(file.document->recordForm, RecordForm::kVersion2);
}

// A file from elsewhere may hold other bytes where the converter writes zeros or constants: it
// reads, and the first byte the records do not give back is where it differs.
TEST(Version2ReaderTest, OtherBytesInPaddingReadButAreNotWrittenBack) {
  const Bytes output = Convert(SampleFile()).output;
  const WalkedTag walked = WalkV2(output);
  const WalkedTag& skin = FirstOfType(walked, kTagSkin);
  Bytes edited = output;
  edited[skin.offset + 28] = 0x5A;  // the zero bytes after the skin's fixed words
  const StVersion2Reading reading = ReadBack(edited);
  ASSERT_TRUE(reading.differenceOffset.has_value());
  EXPECT_EQ(*reading.differenceOffset, skin.offset + 28);
  EXPECT_EQ(reading.differenceTagType, kTagSkin);
  // A size that changes shows in the tag whose own bytes change, not in the sizes around it.
  Bytes longer = output;
  const WalkedTag& paste = FirstOfType(walked, kTagSkinPaste);
  longer = WithWord(longer, paste.offset + 12, 0);  // no values: the tag writes fewer bytes
  const StVersion2Reading shorter = ReadBack(longer);
  ASSERT_TRUE(shorter.differenceOffset.has_value());
  EXPECT_EQ(*shorter.differenceOffset, paste.offset + 16);
  EXPECT_EQ(shorter.differenceTagType, kTagSkinPaste);
}

// ---- Broken version-2 files ----------------------------------------------------------------

TEST(Version2ReaderTest, TruncatedAndMutatedFilesReadOrFailSayingWhere) {
  std::size_t failed = 0;
  std::size_t read = 0;
  for (const Bytes& input : {SampleFile(), EverythingFile()}) {
    for (const Bytes& mutated : Version2Mutations(Convert(input).output)) {
      try {
        ReadBack(mutated);
        ++read;
      } catch (const std::exception& failure) {
        ++failed;
        EXPECT_TRUE(FailureSaysWhere(failure)) << failure.what();
      }
    }
  }
  EXPECT_GT(failed, 100u);
  EXPECT_GT(read, 100u);
}

// ---- A document built in memory ------------------------------------------------------------

// The records and tree of a small version-2 file, made without a file image: the lists lie in
// the document's arena.
TEST(Version2ReaderTest, ADocumentBuiltInMemoryEncodesAsTheFileItDescribes) {
  CConsole console(CConsole::Mode::kCapture);
  auto document =
      std::make_shared<CGameCloth>(std::span<const std::uint8_t>(), console, StLimits{});
  document->CreateSubParsers();
  document->recordForm = RecordForm::kVersion2;
  document->SetStringTable({"cape", "Line"});
  document->SetNodeTable({"root", "spine"});

  document->rootTag = std::make_unique<StTag>(kTagRoot);
  StTag& root = *document->rootTag;
  document->tags.Reserve(root, 4);  // so that a reference to a child holds while more are added
  document->tags.AddChild(root, kTagNodeTbl);
  document->tags.AddChild(root, kTagStrTbl);
  StSimMesh& mesh = document->CreateMeshRecord();
  mesh.meshNameIndex = 0;
  mesh.objectNameIndex = -1;
  mesh.vertexCount = 3;
  StTag& meshTag = document->tags.AddChild(root, kTagSimMesh);
  meshTag.simMesh = &mesh;
  StTag& collection = document->tags.AddChild(meshTag, kTagCollection);
  collection.simMesh = &mesh;
  document->tags.AddChild(collection, kTagAssignSubObjVtx).simMesh = &mesh;
  const std::int32_t vertices[] = {9, 8, 7};
  const std::span<std::uint8_t> kept = document->arena.Allocate(sizeof vertices);
  std::memcpy(kept.data(), vertices, sizeof vertices);  // little-endian, as the file has them
  mesh.subObjVertices.Append(kept);
  StTag& label = document->tags.AddChild(root, kTagString);
  label.SetLabel(document->arena.KeepText("built"));

  const Payload encoded = EncodeClothFile(document, console);
  const WalkedTag written = WalkV2(encoded);
  EXPECT_EQ(Shape(written),
            "Root(NodeTbl(String,String),StrTbl(String,String),SimMesh(SimMesh_Collection("
            "SimMesh_AssignSubObjVtx)),String)");
  const WalkedTag& assigned = FirstOfType(written, kTagAssignSubObjVtx);
  EXPECT_EQ(assigned.Word(16), 3u);
  EXPECT_EQ(assigned.Word(32), 9u);
  EXPECT_EQ(assigned.Word(40), 7u);
  EXPECT_EQ(FirstOfType(written, kTagSimMesh).Word(20), 3u);
  // And it reads back as the same document.
  EXPECT_FALSE(ReadBack(encoded).differenceOffset.has_value());
}

}  // namespace
}  // namespace qvrtest
