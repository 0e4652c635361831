/*
 * Checks how the collision tags of a version-1 file are decoded and what bytes they become in
 * version 2. Helpers turn field values into input tags, and BuildFile or MeshFile turns those into
 * a file. Convert runs the whole conversion and WalkV2 splits the output into tags, whose own
 * bytes are compared with an expectation written out field by field. Where a test needs the
 * decoded state, LoadDocument stops before the writing, and EncodeClothFile can go on from there.
 * The input and expected helpers repeat the same constants, so they have to change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "document/records.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/named_fields.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

const std::vector<float> kParams = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};

// Sets extraParam for the standard type too, although WrittenCapsule expects it only in a tapered
// one, so a standard capsule that let it through would not match.
Tag Shape(bool tapered, std::int32_t nameIndex, std::int32_t nodeIndex) {
  CapsuleFields capsule{.type = tapered ? kTagCapsuleTapered : kTagCapsuleStandard,
                        .nameIndex = nameIndex,
                        .nodeIndex = nodeIndex,
                        .extraParam = -0.5f,
                        .trailingWord = 0xC0FFEE};
  std::copy(kParams.begin(), kParams.end(), capsule.params.begin());
  return Capsule(capsule);
}

// A written capsule: its header, its indices and the body read.
NamedFields WrittenCapsule(bool tapered, std::int32_t nameIndex, std::int32_t nodeIndex) {
  // The sizes are the sums of the fields: 12 header bytes, 8 for the indices, 32 for the
  // parameters and 4 for the trailing word make 56, and 40 zeros give 96. A tapered capsule adds 4
  // for the extra parameter and has 52 zeros, which gives 112.
  const std::uint32_t size = tapered ? 112 : 96;
  NamedFields written;
  written.Header(tapered ? kTagCapsuleTapered : kTagCapsuleStandard, size, size)
      .I32("name index", nameIndex)
      .I32("node index", nodeIndex);
  for (const float param : kParams) {
    written.F32("parameter", param);
  }
  if (tapered) {
    written.F32("extra parameter", -0.5f);
  }
  return written.U32("trailing word", 0xC0FFEE).Zeros("zero tail", tapered ? 52 : 40);
}

const std::vector<std::string> kNodes = {"n0", "n1", "n2", "n3"};

// ---- Shape containers and capsules -------------------------------------------------------------

TEST(CapsuleTest, BothTypesAreWrittenWithRecomputedIndicesAndZeroTails) {
  // The first shape names string 2, which is "capA" again, so it must come out with index 0, while
  // "capB" keeps index 1. The second pack mixes both types with the tapered shape first, which
  // tells the first shape's type from the last one's.
  const Converted result = Convert(BuildFile(Root({
      NodeTbl(kNodes),
      StrTbl({"capA", "capB", "capA"}),
      Cols({ColPack({Shape(false, 2, 1)}), ColPack({Shape(true, 1, 3), Shape(false, 0, 0)}),
            ColPack({})}),
  })));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& cols = root.children[2];
  EXPECT_TRUE(SameBytes(cols.own, NamedFields()
                                      .Header(kTagCols, 64, cols.sTotalSize)
                                      .U32("child count", 3)
                                      .I32("leading word", -1)
                                      .Zeros("padding", 44)));
  // A pack names the type of its first shape; an empty one writes 0.
  const std::vector<std::uint32_t> packTypes = {kTagCapsuleStandard, kTagCapsuleTapered, 0};
  for (std::size_t i = 0; i < packTypes.size(); ++i) {
    const WalkedTag& pack = cols.children[i];
    EXPECT_TRUE(SameBytes(pack.own,
                          NamedFields()
                              .Header(kTagColPack, 32, pack.sTotalSize)
                              .U32("child count", static_cast<std::uint32_t>(pack.children.size()))
                              .U32("zero word", 0)
                              .U32("the first shape's type", packTypes[i])
                              .Zeros("padding", 8)))
        << i;
  }
  // The name "capA" is written as its first position.
  EXPECT_TRUE(SameBytes(cols.children[0].children[0].own, WrittenCapsule(false, 0, 1)));
  EXPECT_TRUE(SameBytes(cols.children[1].children[0].own, WrittenCapsule(true, 1, 3)));
}

TEST(CapsuleTest, NodeIndexPastTheTableIsClampedWithTheMessageOfItsType) {
  struct Case {
    bool tapered;
    std::int32_t nodeIndex;
    std::vector<std::string> nodes;
    const char* message;   // empty: none
    std::int32_t written;  // -2: the file fails
  };
  const char* const prefixed =
      "\t{QVR Log} Invalid capsule join. Could not get node table index.\n";
  const char* const bare = "Invalid capsule join. Could not get node table index.\n";
  // With four nodes, index 9 is clamped to 3, the last position. In the table n0, n1, n2, n1,
  // index 4 is clamped to 3 as well, but that node is called n1 and so is written as 1. A negative
  // index is not clamped and fails the file without the message. With no node table the message is
  // printed and the file still fails.
  const std::vector<Case> cases = {
      {false, 3, kNodes, "", 3},
      {false, 9, kNodes, prefixed, 3},
      {true, 9, kNodes, bare, 3},
      // The clamped node is written by the first position of its name.
      {true, 4, {"n0", "n1", "n2", "n1"}, bare, 1},
      {false, -1, kNodes, "", -2},
      {false, 0, {}, prefixed, -2},
  };
  for (const Case& c : cases) {
    const std::string note = std::to_string(c.nodeIndex) + (c.tapered ? " tapered" : " standard");
    SCOPED_TRACE(note);
    // The lambda gives each case a function of its own, so the return for a failing file and a
    // failed ASSERT_EQ leave only that case and the loop goes on.
    [&] {
      std::vector<Tag> children = {StrTbl({"cap"}),
                                   Cols({ColPack({Shape(c.tapered, 0, c.nodeIndex)})})};
      // An empty list means no node table tag at all, not an empty one. Cols stays last either
      // way, so children.back() finds it below.
      if (!c.nodes.empty()) {
        children.insert(children.begin(), NodeTbl(c.nodes));
      }
      const Converted result = Convert(BuildFile(Root(children)));
      // The message has to follow the string count directly. For an empty message this finds the
      // count alone, and the next check is the one that proves nothing was printed.
      EXPECT_NE(result.out.find("Total Strings: 1\n" + std::string(c.message)), std::string::npos);
      EXPECT_EQ(result.out.find("Invalid capsule") != std::string::npos, *c.message != '\0');
      if (c.written == -2) {
        EXPECT_TRUE(result.threw);
        return;
      }
      ASSERT_EQ(result.outcome, FileOutcome::kConverted);
      const WalkedTag root = WalkV2(result.output);
      // Offset 16 is the node index: 12 header bytes and the 4 of the name index come before it.
      EXPECT_EQ(root.children.back().children[0].children[0].Word(16),
                static_cast<std::uint32_t>(c.written));
    }();
  }
}

TEST(CapsuleTest, NameIndexOutsideTheStringTableFailsTheFile) {
  // With one string, 1 is just past the end and -1 lies before the start. Neither is clamped,
  // unlike a node index that is too large.
  for (const std::int32_t nameIndex : {1, -1}) {
    EXPECT_TRUE(Convert(BuildFile(Root({NodeTbl(kNodes), StrTbl({"cap"}),
                                        Cols({ColPack({Shape(false, nameIndex, 0)})})})))
                    .threw)
        << nameIndex;
  }
}

TEST(CapsuleTest, DecodedCapsulesAreCollectedByTheDocument) {
  auto loaded =
      LoadDocument(BuildFile(Root({NodeTbl(kNodes), StrTbl({"a", "b"}),
                                   Cols({ColPack({Shape(false, 1, 2), Shape(true, 0, 9)})})})));
  // Names are already resolved in the records: name index 1 gives "b", and node index 9 is clamped
  // to 3 and gives "n3". 0xBF000000 is the bit pattern of -0.5f; the standard record holds 0
  // although Shape sets the same value for both types.
  const auto& records = loaded->document().collisionRecords;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "b");
  EXPECT_EQ(records[1].nodeName, "n3");
  EXPECT_EQ(records[1].extraParam, 0xBF000000u);
  EXPECT_EQ(records[0].extraParam, 0u);
  EXPECT_EQ(records[0].trailingWord, 0xC0FFEEu);
}

// ---- Collision vertex groups -------------------------------------------------------------------

struct Group {
  std::uint32_t headerSize;
  std::uint32_t wordAt12;
  std::vector<ColVtxEntry> entries;
  std::vector<std::int32_t> indices;
};

// Bytes the decoder does not read are filled with 0xEE, so that reading them would show.
Tag GroupTag(const Group& group) {
  return ColVtx({.wordAt12 = group.wordAt12,
                 .wordAt48 = 0x48,
                 .wordAt60 = 0x60,
                 .fixedPart = group.headerSize,
                 .entries = group.entries,
                 .indices = group.indices,
                 .unread = 0xEE});
}

Bytes WrittenColVtx(const Group& group) {
  // The lists follow the fixed part, entries first and then indices, with each entry as four
  // 32-bit words. Their counts are taken from the vectors.
  Fields lists;
  for (const ColVtxEntry& entry : group.entries) {
    lists.U32(entry.firstVertex)
        .U32(entry.secondVertex)
        .U32(entry.firstValue)
        .U32(entry.secondValue);
  }
  for (const std::int32_t index : group.indices) {
    lists.I32(index);
  }
  return BuildV2(V2ColVtx(group.headerSize, group.wordAt12,
                          {0x48, static_cast<std::uint32_t>(group.entries.size()),
                           static_cast<std::uint32_t>(group.indices.size()), 0x60},
                          lists));
}

TEST(ColVtxTest, EachGroupIsWrittenFromItsOwnRecordWithAFixedPartOf80Or96) {
  // The groups differ in header size, word and list contents, and the middle one has empty lists,
  // so a record written for the wrong group cannot match.
  const std::vector<Group> groups = {
      {80, 0x11, {{1, 2, 0x3F800000, 0x40000000}}, {7, 8, 9}},
      {64, 0x22, {}, {}},
      {112, 0x33, {{3, 4, 5, 6}, {7, 8, 9, 10}}, {-1}},
  };
  std::vector<Tag> tags;
  for (const Group& group : groups) {
    tags.push_back(GroupTag(group));
  }
  const Bytes file = MeshFile(tags);
  auto loaded = LoadDocument(file);
  const StTag& mesh = loaded->root().Children()[1];
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(mesh.Children()[i].ColVtxIndex(), static_cast<std::int16_t>(i));
  }

  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& collection = root.children[1].children[0];
  ASSERT_EQ(collection.children.size(), 3u);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const WalkedTag& written = collection.children[i];
    EXPECT_EQ(written.own, WrittenColVtx(groups[i])) << i;
  }
}

TEST(ColVtxTest, GroupThatCannotBeFoundFailsTheEncoding) {
  // One past the groups, and a negative one (a 16-bit position past 32767 groups).
  for (const std::int16_t position : {1, -1}) {
    auto loaded = LoadDocument(MeshFile({GroupTag({64, 1, {}, {}})}));
    // The file holds one group, so only position 0 is valid. Decoding numbers the groups in file
    // order, so the position has to be changed afterwards to get one that leads nowhere.
    loaded->root().Children()[1].Children()[0].SetColVtxIndex(position);
    EXPECT_THROW(EncodeClothFile(loaded->file.document, loaded->console), std::out_of_range)
        << position;
  }
}

// ---- Collision identifiers ---------------------------------------------------------------------

TEST(ColIdTest, TableKeepsTheLastTextAndInfoHasAFixedBody) {
  // The four words of 9 must not reach the output: the info tag is expected with the fixed words
  // 0, 0, 1 and 1.
  const Bytes file = BuildFile(Root({
      ColIdTbl({"first", "last"}),
      MakeTag(kTagColIdInfo, Fields().U32(9).U32(9).U32(9).U32(9)),
  }));
  EXPECT_EQ(LoadDocument(file)->document().colIdName, "last");
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root), "Root(ColIDTbl(String,String),ColIDInfo)");
  const WalkedTag& table = root.children[0];
  EXPECT_TRUE(SameBytes(table.own, NamedFields()
                                       .Header(kTagColIdTbl, 32, table.sTotalSize)
                                       .U32("child count", 2)
                                       .U32("entry count", 2)
                                       .Zeros("padding", 12)));
  // The text takes 5 bytes with its terminating zero, so 12 + 4 + 5 + 11 makes the total of 32.
  EXPECT_TRUE(SameBytes(table.children[1].own, NamedFields()
                                                   .Header(kTagString, 16, 32)
                                                   .Zeros("zero word", 4)
                                                   .Text("text", "last")
                                                   .Zeros("padding", 11)));
  EXPECT_TRUE(SameBytes(root.children[1].own, NamedFields()
                                                  .Header(kTagColIdInfo, 32, 48)
                                                  .U32("child count", 0)
                                                  .U32("zero word", 0)
                                                  .U32("first one", 1)
                                                  .U32("second one", 1)
                                                  .Zeros("padding and zero tail", 20)));
}

}  // namespace
}  // namespace qvrtest
