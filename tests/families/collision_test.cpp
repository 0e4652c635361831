#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "document/records.h"
#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

const std::vector<float> kParams = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};

Tag Capsule(bool tapered, std::int32_t nameIndex, std::int32_t nodeIndex) {
  Fields payload;
  payload.I32(nameIndex).I32(nodeIndex);
  for (const float param : kParams) {
    payload.F32(param);
  }
  if (tapered) {
    payload.F32(-0.5f);
  }
  payload.U32(0xC0FFEE);
  return MakeTag(tapered ? 4 : 3, payload);
}

Tag Cols(std::vector<Tag> children) {
  return MakeTag(1, {}, std::move(children));
}
Tag ColPack(std::vector<Tag> children) {
  return MakeTag(2, {}, std::move(children));
}

// The capsule's version-2 body after the two indices.
Fields WrittenCapsuleBody(bool tapered) {
  Fields body;
  for (const float param : kParams) {
    body.F32(param);
  }
  if (tapered) {
    body.F32(-0.5f);
  }
  return body.U32(0xC0FFEE).Zeros(tapered ? 52 : 40);
}

const std::vector<std::string> kNodes = {"n0", "n1", "n2", "n3"};

// ---- Shape containers and capsules -------------------------------------------------------------

TEST(CapsuleTest, BothTypesAreWrittenWithRecomputedIndicesAndZeroTails) {
  const Converted result = Convert(BuildFile(Root({
      NodeTbl(kNodes),
      StrTbl({"capA", "capB", "capA"}),
      Cols({ColPack({Capsule(false, 2, 1)}), ColPack({Capsule(true, 1, 3), Capsule(false, 0, 0)}),
            ColPack({})}),
  })));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& cols = root.children[2];
  EXPECT_EQ(cols.own, Bytes(Fields().U32(1).U32(64).U32(cols.sTotalSize).U32(3).I32(-1).Zeros(44)));
  // A pack names the type of its first shape; an empty one writes 0.
  const std::vector<std::uint32_t> packTypes = {3, 4, 0};
  for (std::size_t i = 0; i < packTypes.size(); ++i) {
    const WalkedTag& pack = cols.children[i];
    EXPECT_EQ(pack.own, Bytes(Fields()
                                  .U32(2)
                                  .U32(32)
                                  .U32(pack.sTotalSize)
                                  .U32(static_cast<std::uint32_t>(pack.children.size()))
                                  .U32(0)
                                  .U32(packTypes[i])
                                  .Zeros(8)))
        << i;
  }
  EXPECT_EQ(cols.children[0].children[0].own,
            Bytes(Fields().U32(3).U32(96).U32(96).I32(0).I32(1).Raw(WrittenCapsuleBody(false))));
  EXPECT_EQ(cols.children[1].children[0].own,
            Bytes(Fields().U32(4).U32(112).U32(112).I32(1).I32(3).Raw(WrittenCapsuleBody(true))));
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
    [&] {
      std::vector<Tag> children = {StrTbl({"cap"}),
                                   Cols({ColPack({Capsule(c.tapered, 0, c.nodeIndex)})})};
      if (!c.nodes.empty()) {
        children.insert(children.begin(), NodeTbl(c.nodes));
      }
      const Converted result = Convert(BuildFile(Root(children)));
      EXPECT_NE(result.out.find("Total Strings: 1\n" + std::string(c.message)), std::string::npos);
      EXPECT_EQ(result.out.find("Invalid capsule") != std::string::npos, *c.message != '\0');
      if (c.written == -2) {
        EXPECT_TRUE(result.threw);
        return;
      }
      ASSERT_EQ(result.outcome, FileOutcome::kConverted);
      const WalkedTag root = WalkV2(result.output);
      EXPECT_EQ(root.children.back().children[0].children[0].Word(16),
                static_cast<std::uint32_t>(c.written));
    }();
  }
}

TEST(CapsuleTest, NameIndexOutsideTheStringTableFailsTheFile) {
  for (const std::int32_t nameIndex : {1, -1}) {
    EXPECT_TRUE(Convert(BuildFile(Root({NodeTbl(kNodes), StrTbl({"cap"}),
                                        Cols({ColPack({Capsule(false, nameIndex, 0)})})})))
                    .threw)
        << nameIndex;
  }
}

TEST(CapsuleTest, DecodedCapsulesAreCollectedByTheDocument) {
  auto loaded =
      LoadDocument(BuildFile(Root({NodeTbl(kNodes), StrTbl({"a", "b"}),
                                   Cols({ColPack({Capsule(false, 1, 2), Capsule(true, 0, 9)})})})));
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
  std::vector<std::array<std::uint32_t, 4>> entries;  // vertex0, vertex1, value0, value1
  std::vector<std::int32_t> indices;
};

// Bytes the decoder does not read are filled with 0xEE, so that reading them would show.
Tag ColVtx(const Group& group) {
  Fields payload;
  payload.U32(group.wordAt12)
      .Raw(Bytes(32, 0xEE))
      .U32(0x48)
      .U32(static_cast<std::uint32_t>(group.entries.size()))
      .U32(static_cast<std::uint32_t>(group.indices.size()))
      .U32(0x60);
  payload.Raw(Bytes(group.headerSize - 64, 0xEE));
  for (const auto& entry : group.entries) {
    payload.U32(entry[0]).U32(entry[1]).U32(entry[2]).U32(entry[3]);
  }
  for (const std::int32_t index : group.indices) {
    payload.I32(index);
  }
  return MakeTag(18, payload).Size(group.headerSize);
}

Bytes WrittenColVtx(const Group& group) {
  Fields lists;
  for (const auto& entry : group.entries) {
    lists.U32(entry[0]).U32(entry[1]).U32(entry[2]).U32(entry[3]);
  }
  for (const std::int32_t index : group.indices) {
    lists.I32(index);
  }
  return BuildV2(V2ColVtx(group.headerSize, group.wordAt12,
                          {0x48, static_cast<std::uint32_t>(group.entries.size()),
                           static_cast<std::uint32_t>(group.indices.size()), 0x60},
                          lists));
}

Tag Mesh(std::vector<Tag> children) {
  return MakeTag(5, Fields().I32(0).U32(4).U32(0).U32(0).U32(0), std::move(children));
}

TEST(ColVtxTest, EachGroupIsWrittenFromItsOwnRecordWithAFixedPartOf80Or96) {
  const std::vector<Group> groups = {
      {80, 0x11, {{1, 2, 0x3F800000, 0x40000000}}, {7, 8, 9}},
      {64, 0x22, {}, {}},
      {112, 0x33, {{3, 4, 5, 6}, {7, 8, 9, 10}}, {-1}},
  };
  std::vector<Tag> tags;
  for (const Group& group : groups) {
    tags.push_back(ColVtx(group));
  }
  const Bytes file = BuildFile(Root({StrTbl({"m"}), Mesh(tags)}));
  auto loaded = LoadDocument(file);
  const StTag& mesh = *loaded->root().children[1];
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(mesh.children[i]->colVtxIndex, static_cast<std::int16_t>(i));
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
  auto loaded = LoadDocument(BuildFile(Root({StrTbl({"m"}), Mesh({ColVtx({64, 1, {}, {}})})})));
  StTag& tag = *loaded->root().children[1]->children[0];
  tag.colVtxIndex = 1;  // one past the groups: the access is out of range
  EXPECT_THROW(EncodeClothFile(loaded->file.document, loaded->console), std::out_of_range);

  // A negative one (a 16-bit position past 32767 groups) is outside as well.
  loaded = LoadDocument(BuildFile(Root({StrTbl({"m"}), Mesh({ColVtx({64, 1, {}, {}})})})));
  loaded->root().children[1]->children[0]->colVtxIndex = -1;
  EXPECT_THROW(EncodeClothFile(loaded->file.document, loaded->console), std::out_of_range);
}

TEST(ColVtxTest, CountsBeyondTheFileFailIt) {
  Tag tooMany = ColVtx({64, 1, {}, {}});
  tooMany.payload[40] = 0x10;  // entry count 16 with no entries behind it
  EXPECT_TRUE(Convert(BuildFile(Root({StrTbl({"m"}), Mesh({tooMany})}))).threw);
}

// ---- Collision identifiers ---------------------------------------------------------------------

TEST(ColIdTest, TableKeepsTheLastTextAndInfoHasAFixedBody) {
  const Bytes file = BuildFile(Root({
      MakeTag(32, Fields().U32(2).Zeros(12), {StringTag("first"), StringTag("last")}),
      MakeTag(36, Fields().U32(9).U32(9).U32(9).U32(9)),
  }));
  EXPECT_EQ(LoadDocument(file)->document().colIdName, "last");
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root), "Root(ColIDTbl(String,String),ColIDInfo)");
  const WalkedTag& table = root.children[0];
  EXPECT_EQ(table.own,
            Bytes(Fields().U32(32).U32(32).U32(table.sTotalSize).U32(2).U32(2).Zeros(12)));
  EXPECT_EQ(table.children[1].own,
            Bytes(Fields().U32(24).U32(16).U32(32).Zeros(4).Text("last").Zeros(11)));
  EXPECT_EQ(root.children[1].own,
            Bytes(Fields().U32(36).U32(32).U32(48).U32(0).U32(0).U32(1).U32(1).Zeros(20)));
}

}  // namespace
}  // namespace qvrtest
