#include <gtest/gtest.h>

#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "format/checked.h"
#include "support/convert.h"
#include "support/fixtures.h"

namespace qvrtest {
namespace {

TEST(TreeReaderTest, RootAloneIsLoggedAndHasNoChildren) {
  Tag root = Root();
  auto loaded = LoadDocument(BuildFile(root));
  EXPECT_TRUE(loaded->root().Children().empty());
  EXPECT_EQ(loaded->document().formatVersion, 1u);
  EXPECT_EQ(
      loaded->console.CapturedOut(),
      "\t{QVR Log} Opening File: in.qvr\n"
      "\n\t{QVR Log}  ====== StHead {sTagCount:0, eType:0, sSize:32, sTotalSize:32} ======\n");
}

TEST(TreeReaderTest, HeadersFollowTheContainerRules) {
  // A container whose count is 0 is stepped over by sTotalSize; a leaf's word at +12 is payload,
  // never a count; the sibling after a container with children begins where its last child
  // ends, whatever its own sTotalSize says.
  Tag emptyCols = MakeTag(kTagCols, Fields().Zeros(4));
  emptyCols.Count(0).TotalSize(40);
  Tag leaf = MakeTag(kTagCtLocalRange, Fields().U32(7).Zeros(4));
  Tag pack = ColPack({MakeTag(kTagBoxS, Fields().Zeros(4))});
  pack.TotalSize(9999);
  Tag unknown = MakeTag(200, Fields().U32(1));
  Bytes file = BuildFile(Root({emptyCols, leaf, pack, unknown}));
  // The empty Cols claims 40 bytes: pad it so the next tag begins there.
  file.insert(file.begin() + 32 + 20, 20, 0);

  auto loaded = LoadDocument(file);
  const StTag& root = loaded->root();
  ASSERT_EQ(root.Children().size(), 4u);
  EXPECT_EQ(root.Children()[0].FilePosition(), 32u);  // the root's sSize
  EXPECT_EQ(root.Children()[1].eType, kTagCtLocalRange);
  EXPECT_EQ(root.Children()[1].FilePosition(), 72u);
  EXPECT_TRUE(root.Children()[1].Children().empty());
  const StTag& readPack = root.Children()[2];
  ASSERT_EQ(readPack.Children().size(), 1u);
  EXPECT_EQ(readPack.Children()[0].eType, kTagBoxS);
  EXPECT_EQ(root.Children()[3].eType, 200u);
  EXPECT_EQ(root.Children()[3].FilePosition(), readPack.Children()[0].FilePosition() + 16);
  EXPECT_NE(loaded->console.CapturedOut().find("{sTagCount:4,"), std::string::npos);
}

TEST(TreeReaderTest, MeshNamesComeFromTheStringTable) {
  // A top-level SimMesh without strings fails: both its name indices are 0.
  EXPECT_THROW(LoadDocument(BuildFile(Root({SimMesh({.vertexCount = 0})}))), std::out_of_range);

  Tag mesh = SimMesh({.vertexCount = 3, .auxValue = 4});
  auto loaded = LoadDocument(BuildFile(Root({StrTbl({"cape"}), mesh})));
  const StSimMesh& record = *loaded->root().Children()[1].simMesh;
  EXPECT_EQ(record.objectName, "cape");
  EXPECT_EQ(record.meshName, "cape");
}

TEST(TreeReaderTest, TheFirstNodeAndStringTablesAreDecodedFirst) {
  // The second StrTbl comes first in the file but the first one among the root's direct
  // children wins; the nested one is never read.
  Tag nested = Cols({StrTbl({"nested"})});
  auto loaded = LoadDocument(BuildFile(Root(
      {nested, StrTbl({"a", "b"}), NodeTbl({"n0"}), StrTbl({"late"}), NodeTbl({"m0", "m1"})})));
  EXPECT_EQ(loaded->document().stringTable, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(loaded->document().nodeTable.size(), 1u);
  EXPECT_EQ(loaded->document().nodeTable[0].name, "n0");
  EXPECT_NE(loaded->console.CapturedOut().find("Total Nodes: 1\n\t{QVR Log} Total Strings: 2\n"),
            std::string::npos);
}

struct MalformedCase {
  const char* name;
  Bytes file;
  // A large file is built when its test runs, not when every test process registers the cases.
  Bytes (*build)() = nullptr;
  Bytes File() const { return build != nullptr ? build() : file; }
};

void PrintTo(const MalformedCase& malformed, std::ostream* out) {
  *out << malformed.name;
}

Bytes Truncated(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

std::vector<MalformedCase> MalformedCases() {
  const Bytes good =
      BuildFile(Root({StrTbl({"abc"}), MakeTag(kTagCtLocalRange, Fields().Zeros(4))}));
  Tag selfChild = Cols({MakeTag(kTagCtLocalRange)});
  selfChild.Size(0);
  Tag tinyLeaf = MakeTag(kTagCtLocalRange);
  tinyLeaf.TotalSize(4);
  Tag zeroLeaf = MakeTag(kTagCtLocalRange);
  zeroLeaf.TotalSize(0);
  Tag manyChildren = Cols({MakeTag(kTagCtLocalRange)});
  manyChildren.Count(0xFFFFFFFFu);
  Tag beyond = Root({MakeTag(kTagCtLocalRange)});
  beyond.Size(0x7FFFFFF0u);
  Tag hugeRootCount = Root({MakeTag(kTagCtLocalRange)});
  hugeRootCount.Count(0xFFFFFFFFu);
  return {
      {"EmptyFile", {}},
      {"ShorterThanFourBytes", {0, 0, 0}},
      {"FirstWordNotZero", Bytes{1, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}},
      {"TruncatedRootHeader", Truncated(good, 14)},
      {"TruncatedChildHeader", Truncated(good, 40)},
      {"TruncatedInsideATag", Truncated(good, 84)},
      {"StringTextWithoutEnd",
       BuildFile(Root({MakeTag(kTagStrTbl, Fields().Zeros(16),
                               {MakeTag(kTagString, Fields().U32(0).Raw({'a'}))})}))},
      {"ChildBeyondTheImage", BuildFile(beyond)},
      {"ContainerWithSizeZeroAndChildren", BuildFile(Root({selfChild}))},
      {"LeafSmallerThanItsHeader", BuildFile(Root({tinyLeaf, MakeTag(kTagCtLocalRange)}))},
      {"LeafWithTotalSizeZero", BuildFile(Root({zeroLeaf, MakeTag(kTagCtLocalRange)}))},
      {"HugeChildCount", BuildFile(Root({manyChildren}))},
      {"HugeRootCount", BuildFile(hugeRootCount)},
      {"DeepNesting", {}, [] { return DeepNestingFile(100000); }},
  };
}

class MalformedFileTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFileTest, FailsCleanly) {
  const Converted result = Convert(GetParam().File());
  EXPECT_TRUE(result.threw);
  EXPECT_TRUE(result.output.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedFileTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TreeReaderTest, NestingUpToTheLimitIsRead) {
  EXPECT_FALSE(Convert(DeepNestingFile(512)).threw);
  EXPECT_TRUE(Convert(DeepNestingFile(513)).threw);
}

TEST(TreeReaderTest, RootChildrenMayStartInsideTheRootHeader) {
  // The root is no container type: its children begin at its sSize, whatever that is, and the
  // walk still moves on by each child's size.
  Tag root = Root({MakeTag(kTagCtLocalRange)});
  root.Size(20);
  root.payload = Fields().Zeros(4).U32(15).U32(12).U32(12);
  root.Count(2);
  auto loaded = LoadDocument(BuildFile(root));
  ASSERT_EQ(loaded->root().Children().size(), 2u);
  EXPECT_EQ(loaded->root().Children()[0].FilePosition(), 20u);
  EXPECT_EQ(loaded->root().Children()[1].FilePosition(), 32u);
}

// The reader of a file to convert keeps sibling leaves written as their bare header whatever the
// decoding finds as one node and their count: types nobody reads anywhere but below Stacks, and
// types that describe a mesh where no mesh lies above.
TEST(TreeReaderTest, AFileToConvertKeepsItsBareLeavesInRuns) {
  const Tag mesh =
      SimMesh({.vertexCount = 0},
              {MakeTag(kTagCtLocalRange), MakeTag(kTagColMeshLinkSubObj),
               MakeTag(kTagPattern, Fields().Zeros(16),
                       {MakeTag(kTagStacks, Fields().Zeros(16),
                                {MakeTag(kTagCtLocalRange), MakeTag(kTagColMeshLinkSubObj)})})})
          .Pad(12);
  const Bytes file = BuildFile(
      Root({StrTbl({"a"}), MakeTag(kTagCtLocalRange), MakeTag(kTagForce), MakeTag(kTagUnnamed57),
            mesh, MakeTag(kTagPattern, Fields().Zeros(16)), MakeTag(100)}));
  StClothFile loaded;
  loaded.fileImage.assign(file.begin(), file.end());
  CConsole console;
  loaded.LoadImage(console, TreeReading::kBareLeavesInRuns);
  auto runs = [](const StTag& tag) {
    std::string shape;
    for (const StTag& child : tag.Children()) {
      shape += std::to_string(child.eType) + "x" + std::to_string(child.TagsInRun()) + " ";
    }
    return shape;
  };
  const StTag& root = *loaded.document->rootTag;
  EXPECT_EQ(runs(root), "23x1 15x3 5x1 31x1 100x1 ");
  EXPECT_EQ(loaded.document->LastPositionInRun(root.Children()[1]),
            root.Children()[1].FilePosition() + 24);
  // Below Stacks nothing joins.
  const StTag& meshTag = root.Children()[2];
  EXPECT_EQ(runs(meshTag), "15x2 31x1 ");
  EXPECT_EQ(runs(meshTag.Children()[1].Children()[0]), "15x1 40x1 ");
  // The same file read tag by tag.
  StClothFile every;
  every.fileImage.assign(file.begin(), file.end());
  every.LoadImage(console);
  EXPECT_EQ(runs(*every.document->rootTag), "23x1 15x1 12x1 57x1 5x1 31x1 100x1 ");
}

}  // namespace
}  // namespace qvrtest
