#include <gtest/gtest.h>

#include <stdexcept>

#include "document/records.h"
#include "format/checked.h"
#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

// ---- Version-1 tags of the family -------------------------------------------------------------

Tag Mesh(std::int32_t nameIndex, std::vector<Tag> children, std::uint32_t vertexCount = 4) {
  return MakeTag(5, Fields().I32(nameIndex).U32(vertexCount).U32(0).U32(0).U32(0),
                 std::move(children));
}

Tag AssignSubObj(std::int32_t objectIndex, std::int32_t meshIndex, std::vector<Tag> children = {}) {
  return MakeTag(6, Fields().I32(objectIndex).I32(meshIndex), std::move(children));
}

Tag SubObjVtx(const std::vector<std::int32_t>& values) {
  Fields payload;
  payload.U32(0xAAAA).U32(static_cast<std::uint32_t>(values.size())).Zeros(12);
  for (const std::int32_t value : values) {
    payload.I32(value);
  }
  return MakeTag(7, payload);
}

Tag SimVtx(const std::vector<std::pair<std::uint32_t, std::int32_t>>& entries) {
  Fields payload;
  payload.U32(5).U32(6).U32(static_cast<std::uint32_t>(entries.size())).Zeros(8);
  for (const auto& [unread, value] : entries) {
    payload.U32(unread).I32(value);
  }
  return MakeTag(8, payload);
}

// A link source entry: two halves and a word, carried as they are.
struct Source {
  std::uint16_t firstHalf;
  std::uint16_t secondHalf;
  std::int32_t value;
};

Tag LinkSrc(const std::vector<Source>& entries) {
  Fields payload;
  payload.U32(static_cast<std::uint32_t>(entries.size())).U32(0xDEAD).Zeros(12);
  for (const Source& entry : entries) {
    payload.U16(entry.firstHalf).U16(entry.secondHalf).I32(entry.value);
  }
  return MakeTag(22, payload);
}

Tag OldVtxSave(const std::vector<std::int32_t>& values) {
  Fields payload;
  payload.U32(static_cast<std::uint32_t>(values.size()));
  for (const std::int32_t value : values) {
    payload.I32(value);
  }
  return MakeTag(26, payload);
}

struct Weight {
  std::uint16_t index;
  float weight;
};

struct Link {
  std::vector<std::int32_t> sources;
  std::vector<std::int32_t> targets;
  std::uint32_t weightsPerVertex = 0;
  std::vector<std::vector<Weight>> items;  // weightsPerVertex entries each
};

void AppendLinkLists(Fields& payload, const Link& link) {
  for (const std::int32_t index : link.sources) {
    payload.I32(index);
  }
  for (const std::int32_t index : link.targets) {
    payload.I32(index);
  }
  for (const auto& item : link.items) {
    for (const Weight& entry : item) {
      payload.U16(0x99).U16(entry.index).F32(entry.weight);  // the first half is not kept
    }
  }
}

Tag LinkTarV1(const std::string& sourceName, const Link& link) {
  Fields payload;
  payload.Text(sourceName).Zeros(127 - sourceName.size());
  payload.U32(static_cast<std::uint32_t>(link.sources.size()))
      .U32(static_cast<std::uint32_t>(link.targets.size()))
      .U32(link.weightsPerVertex)
      .Zeros(8);
  AppendLinkLists(payload, link);
  return MakeTag(17, payload);
}

Tag LinkTarV2(std::int32_t nameIndex, const Link& link) {
  Fields payload;
  payload.I32(nameIndex)
      .U32(static_cast<std::uint32_t>(link.sources.size()))
      .U32(static_cast<std::uint32_t>(link.targets.size()))
      .U32(link.weightsPerVertex)
      .Zeros(4);
  AppendLinkLists(payload, link);
  return MakeTag(17, payload);
}

// The version-2 lists of a link target: indices, then entries whose first half is the count.
void AppendWrittenLinkLists(Fields& expected, const Link& link) {
  for (const std::int32_t index : link.sources) {
    expected.I32(index);
  }
  for (const std::int32_t index : link.targets) {
    expected.I32(index);
  }
  for (const auto& item : link.items) {
    for (const Weight& entry : item) {
      expected.U16(static_cast<std::uint16_t>(item.size())).U16(entry.index).F32(entry.weight);
    }
  }
}

const std::vector<Source> kSources = {{1, 2, -5}, {0xFFFF, 3, 7}, {4, 4, 4}};

const WalkedTag& CollectionOf(const WalkedTag& root, std::size_t child) {
  return root.children.at(child).children.at(0);
}

// ---- Assignments, link sources, saved vertices ------------------------------------------------

TEST(VertexFamilyTest, LeafLayoutsAreRewrittenFromTheMeshRecord) {
  // "cape" stands twice in the table: the sub-object's index 2 is written as its first position.
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body", "cape", "other"}),
      Mesh(0, {AssignSubObj(1, 2), SubObjVtx({1, 2, 3}), SimVtx({{7, 10}, {9, 11}}),
               LinkSrc({kSources[0], kSources[1]}), OldVtxSave({4, 5, 6}), SubObjVtx({8, 9})}),
      Mesh(3, {AssignSubObj(3, 3), SubObjVtx({})}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& first = CollectionOf(root, 1);
  const WalkedTag& second = CollectionOf(root, 2);

  // Every AssignSubObjVtx below a mesh carries the values of all of them, in decode order.
  const Bytes allSubObjValues = Fields()
                                    .U32(7)
                                    .U32(32)
                                    .U32(64)
                                    .U32(0)
                                    .U32(5)
                                    .Zeros(12)
                                    .I32(1)
                                    .I32(2)
                                    .I32(3)
                                    .I32(8)
                                    .I32(9)
                                    .Zeros(12);
  const std::vector<std::pair<const WalkedTag*, Bytes>> cases = {
      {&first.children[0], Fields().U32(6).U32(32).U32(32).U32(0).I32(1).I32(0).Zeros(8)},
      {&first.children[1], allSubObjValues},
      {&first.children[2],
       Fields().U32(8).U32(32).U32(48).U32(1).I32(0).U32(2).Zeros(8).U32(0).I32(10).U32(0).I32(11)},
      {&first.children[3], Fields()
                               .U32(22)
                               .U32(32)
                               .U32(48)
                               .U32(2)
                               .U32(0)
                               .Zeros(12)
                               .U16(1)
                               .U16(2)
                               .I32(-5)
                               .U16(0xFFFF)
                               .U16(3)
                               .I32(7)},
      {&first.children[4], Fields().U32(26).U32(16).U32(32).U32(3).I32(4).I32(5).I32(6).Zeros(4)},
      {&first.children[5], allSubObjValues},
      {&second.children[0], Fields().U32(6).U32(32).U32(32).U32(0).I32(3).I32(3).Zeros(8)},
      {&second.children[1], Fields().U32(7).U32(32).U32(32).U32(0).U32(0).Zeros(12)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].first->own, cases[i].second) << "case " << i;
  }
}

TEST(VertexFamilyTest, CountsBeyondTheFileFailIt) {
  Tag subObjVtx = MakeTag(7, Fields().U32(0).U32(0x40000000).Zeros(12).I32(1));
  Tag simVtx = MakeTag(8, Fields().U32(0).U32(0).U32(0x20000000).Zeros(8));
  Tag linkSrc = MakeTag(22, Fields().U32(0x20000000).Zeros(16));
  Tag oldVtx = MakeTag(26, Fields().U32(0xFFFFFFFF).I32(1));
  for (const Tag& tag : {subObjVtx, simVtx, linkSrc, oldVtx}) {
    const Converted result = Convert(BuildFile(Root({StrTbl({"m"}), Mesh(0, {tag})})));
    EXPECT_TRUE(result.threw) << tag.type;
  }
}

// ---- Link targets ------------------------------------------------------------------------------

TEST(SimLinkTargetTest, VersionOneLayoutIsReadAndWrittenInVersionTwoInsideAMesh) {
  const Link link{{2, 0}, {}, 3, {}};
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body", "capeB"}),
      Mesh(0, {AssignSubObj(1, 0), LinkSrc(kSources)}),
      Mesh(2, {AssignSubObj(1, 2), LinkTarV1("cape", link)}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& target = CollectionOf(root, 2).children[1];
  EXPECT_EQ(
      target.own,
      Bytes(
          Fields().U32(17).U32(32).U32(48).I32(0).U32(2).U32(0).U32(3).Zeros(4).I32(2).I32(0).Zeros(
              8)));
}

TEST(SimLinkTargetTest, FailuresThatEndTheFile) {
  const Link one{{0}, {}, 0, {}};
  const Tag source = Mesh(0, {AssignSubObj(1, 0), LinkSrc(kSources)});
  const Tag badName = Mesh(7, {AssignSubObj(1, 0)});  // its own name index lies outside the table
  const auto target = [](const std::string& name, const Link& link) {
    return Mesh(2, {AssignSubObj(1, 2), LinkTarV1(name, link)});
  };
  // A skin of two vertices without influences gives the target mesh two vectors to link.
  const auto skinned = [](const Link& link) {
    return Mesh(2,
                {AssignSubObj(1, 2), MakeTag(21, Fields().U32(0).U32(2).U32(0).Zeros(8).Zeros(64)),
                 LinkTarV1("cape", link)});
  };
  const Tag strings = StrTbl({"cape", "body", "capeB"});
  struct Case {
    const char* what;
    std::vector<Tag> children;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"found", {strings, source, target("cape", one)}, false},
      {"a mesh may name itself",
       {strings, Mesh(0, {AssignSubObj(1, 0), LinkSrc(kSources), LinkTarV1("cape", one)})},
       false},
      {"unknown name", {strings, source, target("nope", one)}, true},
      {"source mesh not decoded yet", {strings, target("cape", one), source}, true},
      {"last source index", {strings, source, target("cape", Link{{2}, {}, 0, {}})}, false},
      {"source index past the list", {strings, source, target("cape", Link{{3}, {}, 0, {}})}, true},
      {"negative source index", {strings, source, target("cape", Link{{-1}, {}, 0, {}})}, true},
      {"target index without skin vectors",
       {strings, source, target("cape", Link{{}, {0}, 0, {{}}})},
       true},
      {"last target index after a skin", {strings, source, skinned(Link{{}, {1}, 0, {{}}})}, false},
      {"target index past the skin", {strings, source, skinned(Link{{}, {2}, 0, {{}}})}, true},
      {"bad mesh name before the match", {strings, badName, source, target("cape", one)}, true},
      {"bad mesh name after the match", {strings, source, badName, target("cape", one)}, false},
  };
  for (const Case& c : cases) {
    const Converted result = Convert(BuildFile(Root(c.children)));
    EXPECT_EQ(result.threw, c.fails) << c.what;
  }
}

// A link target outside every mesh is not decoded; the tests below hand it a record with skin
// vectors and decode it then, so that target indices and weights can be exercised.
struct LinkedDocument {
  std::unique_ptr<Loaded> loaded;
  StSimMesh* mesh = nullptr;
};

LinkedDocument DecodeLinksWithSkin(const std::string& sourceName, const Link& link) {
  const Bytes file = BuildFile(Root({
      StrTbl({sourceName, "body"}),
      LinkTarV1(sourceName, link),
      Mesh(0, {AssignSubObj(1, 0), LinkSrc(kSources)}),
      LinkTarV1(sourceName, link),
  }));
  LinkedDocument linked{LoadDocument(file)};
  StTag& root = linked.loaded->root();
  linked.mesh = root.children[2]->simMesh;
  linked.mesh->skinVectorsA.AppendZeros(3);
  for (const std::size_t position : {1u, 3u}) {
    root.children[position]->simMesh = linked.mesh;
    linked.loaded->document().DecodeTag(root.children[position].get());
  }
  return linked;
}

TEST(SimLinkTargetTest, WeightsAndBothWrittenLayouts) {
  const Link link{{1, 0}, {2, 0}, 2, {{{5, 0.5f}, {6, 0.25f}}, {{7, 1.0f}, {8, 2.0f}}}};
  for (const std::string& name : {std::string(10, 'n'), std::string(127, 'L')}) {
    SCOPED_TRACE(name.size());
    [&] {
      LinkedDocument linked = DecodeLinksWithSkin(name, link);
      const StSimLinkTarget& target = *linked.mesh->linkTarget;
      EXPECT_EQ(target.sourceMeshName, name);
      ASSERT_EQ(target.weights.size(), 4u);  // two for each target index
      EXPECT_EQ(EntryU16(target.weights.Entry(2), 2), 7u);
      EXPECT_EQ(EntryU16(target.weights.Entry(3), 2), 8u);

      const WalkedTag root =
          WalkV2(EncodeClothFile(linked.loaded->file.document, linked.loaded->console));
      // Before the first collection the version-1 layout is written: the name in a 128-byte field.
      Fields before;
      before.U32(17)
          .U32(160)
          .U32(208)
          .Text(name)
          .Zeros(127 - name.size())
          .U32(2)
          .U32(2)
          .U32(2)
          .Zeros(8);
      AppendWrittenLinkLists(before, link);
      EXPECT_EQ(root.children[1].own, Bytes(before));
      // After it, the version-2 layout with the name as a string index.
      Fields after;
      after.U32(17).U32(32).U32(80).I32(0).U32(2).U32(2).U32(2).Zeros(4);
      AppendWrittenLinkLists(after, link);
      EXPECT_EQ(root.children[3].own, Bytes(after));
    }();
  }
}

TEST(SimLinkTargetTest, WeightCountOfZeroOrLessReadsAndWritesNoEntries) {
  for (const std::uint32_t weights : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(weights);
    [&] {
      LinkedDocument linked = DecodeLinksWithSkin("cape", Link{{0}, {1, 2}, weights, {}});
      const StSimLinkTarget& target = *linked.mesh->linkTarget;
      EXPECT_EQ(target.targetIndices.size(), 2u);
      EXPECT_TRUE(target.weights.empty());
      const WalkedTag root =
          WalkV2(EncodeClothFile(linked.loaded->file.document, linked.loaded->console));
      EXPECT_EQ(root.children[3].own, Bytes(Fields()
                                                .U32(17)
                                                .U32(32)
                                                .U32(48)
                                                .I32(0)
                                                .U32(1)
                                                .U32(2)
                                                .U32(weights)
                                                .Zeros(4)
                                                .I32(0)
                                                .I32(1)
                                                .I32(2)
                                                .Zeros(4)));
    }();
  }
}

// After a collection has been decoded the version-2 layout is read, and an empty skin list is
// first given one zero vector per mesh vertex.
Bytes VersionTwoLinkFile(std::uint32_t vertexCount, std::int32_t nameIndex,
                         std::int32_t targetIndex) {
  const Link link{{1}, {targetIndex}, 1, {{{3, 0.5f}}}};
  return BuildFile(Root({
      StrTbl({"cape", "body"}),
      MakeTag(62),
      Mesh(0, {AssignSubObj(1, 0), LinkSrc(kSources), LinkTarV2(nameIndex, link)}, vertexCount),
  }));
}

TEST(SimLinkTargetTest, VersionTwoLayoutSizesTheSkinToTheVertexCount) {
  auto loaded = LoadDocument(VersionTwoLinkFile(5, 0, 4));
  const StSimMesh& mesh = *loaded->root().children[2]->simMesh;
  ASSERT_EQ(mesh.skinVectorsA.size(), 5u);
  EXPECT_EQ(EntryU32(mesh.skinVectorsA.Entry(4), 0), 0u);
  ASSERT_EQ(mesh.linkTarget->targetIndices.size(), 1u);
  EXPECT_EQ(EntryU32(mesh.linkTarget->targetIndices.Entry(0), 0), 4u);
  ASSERT_EQ(mesh.linkTarget->weights.size(), 1u);
  EXPECT_EQ(EntryU32(mesh.linkTarget->weights.Entry(0), 4), 0x3F000000u);

  // The mesh's collection reports the sized list.
  const WalkedTag root = WalkV2(EncodeClothFile(loaded->file.document, loaded->console));
  EXPECT_EQ(CollectionOf(root, 2).Word(20), 5u);

  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(5, 0, 5)), std::out_of_range);
  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(5, 2, 0)), std::out_of_range);
  // A vertex count that nothing in a small file backs fails it instead of taking gigabytes; the
  // driver still reports such a file as already formatted.
  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(0xFFFFFFFF, 0, 0)), CFormatError);
  EXPECT_EQ(Convert(VersionTwoLinkFile(0xFFFFFFFF, 0, 0)).outcome, FileOutcome::kAlreadyFormatted);
}

// ---- Stacks and patterns -----------------------------------------------------------------------

Tag Pattern(std::vector<Tag> children) {
  return MakeTag(31, Fields().I32(77), std::move(children));
}
Tag Stacks(std::vector<Tag> children) {
  return MakeTag(9, {}, std::move(children));
}
Tag ColVtx(std::uint32_t wordAt12) {
  return MakeTag(18, Fields().U32(wordAt12).Zeros(32).U32(0).U32(0).U32(0).U32(0));
}

TEST(PatternFamilyTest, LaterPatternsReplaceTheirEntriesButKeepCollisionGroups) {
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body"}),
      Mesh(0, {AssignSubObj(1, 0),
               Pattern({Stacks({AssignSubObj(1, 0, {SubObjVtx({1})}), ColVtx(0x10)})}),
               Pattern({Stacks({AssignSubObj(1, 0, {SubObjVtx({2})}), ColVtx(0x20)})})}),
      MakeTag(27, Fields().I32(1).U32(0).U32(0), {Pattern({Stacks({})})}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root.children[1]),
            "SimMesh(SimMesh_Collection(SimMesh_AssignSubObj,"
            "SimMesh_Pattern(SimMesh_Stacks(SimMesh_AssignSubObj(SimMesh_AssignSubObjVtx),"
            "SimMesh_ColVtx)),SimMesh_Pattern(SimMesh_Stacks(Copy_Node,SimMesh_ColVtx))))");
  const WalkedTag& collection = CollectionOf(root, 1);
  const WalkedTag& first = collection.children[1];
  const WalkedTag& second = collection.children[2];
  EXPECT_EQ(first.own,
            Bytes(Fields().U32(31).U32(32).U32(first.sTotalSize).U32(1).I32(-1).Zeros(12)));
  EXPECT_EQ(first.children[0].own,
            Bytes(Fields().U32(9).U32(16).U32(first.children[0].sTotalSize).U32(2)));
  // The replaced entry's values stay in the mesh record and reach the remaining tag.
  EXPECT_EQ(first.children[0].children[0].children[0].Word(16), 2u);
  const WalkedTag& stack = second.children[0];
  EXPECT_EQ(stack.children[0].own, Bytes(Fields().U32(59).U32(32).U32(32).U32(0).I32(6).Zeros(12)));
  EXPECT_EQ(stack.children[1].Word(12), 0x20u);  // written from its own group
  // Below a line the pattern writes 0; an empty stack is its count alone.
  const WalkedTag& linePattern = CollectionOf(root, 2).children[0];
  EXPECT_EQ(linePattern.Word(16), 0u);
  EXPECT_EQ(linePattern.children[0].own, Bytes(Fields().U32(9).U32(16).U32(16).U32(0)));
}

TEST(PatternFamilyTest, PatternOutsideAMeshIsReportedAndKeepsItsLayout) {
  const Converted result =
      Convert(BuildFile(Root({Pattern({Stacks({SubObjVtx({1})})}), AssignSubObj(0, 0)})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const std::string message =
      "\t{QVR Log} Could not parse skin pattern - Missing sim mesh destination.\n";
  const std::size_t at = result.out.find(message);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(result.out.find("skin pattern", at + message.size()), std::string::npos);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root),
            "Root(SimMesh_Pattern(SimMesh_Stacks(SimMesh_AssignSubObjVtx)),SimMesh_AssignSubObj)");
  const WalkedTag& pattern = root.children[0];
  EXPECT_EQ(pattern.own, Bytes(Fields().U32(31).U32(16).U32(pattern.sTotalSize).U32(1)));
  EXPECT_EQ(pattern.children[0].children[0].own, Bytes(Fields().U32(7).U32(16).U32(12)));
  EXPECT_EQ(root.children[1].own, Bytes(Fields().U32(6).U32(16).U32(16).U32(0)));
}

}  // namespace
}  // namespace qvrtest
