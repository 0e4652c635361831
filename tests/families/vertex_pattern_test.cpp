/*
 * Checks how vertex assignments, link sources, link targets and patterns are read from a file and
 * written in version 2. Tests build small files from fixtures, run them through Convert and
 * compare single walked tags with fields listed by hand; some link target tests instead load a
 * document and encode it themselves, to look at the mesh record in between. That record ties the
 * tags together: those below a mesh add their values to it, and many written tags are made from
 * it. A link target's layout also depends on whether a collection came before it, in reading and
 * in writing.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "document/records.h"
#include "format/checked.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/named_fields.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

namespace qvrtest {
namespace {

// ---- Version-1 tags of the family -------------------------------------------------------------

constexpr std::uint32_t kUnreadWord = 0xAAAA;

// Three entries, so link source indices 0 to 2 are valid and 3 is the first past the list. One
// 16-bit half is 0xFFFF and one 32-bit value is negative, so a mistake in width or sign changes
// the bytes.
const std::vector<LinkSource> kSources = {{1, 2, -5}, {0xFFFF, 3, 7}, {4, 4, 4}};

// A mesh's link sources, behind a word that is not read.
Tag LinkSrc(const std::vector<LinkSource>& sources) {
  // The extra word is nonzero because the written tag has a zero word, where a value carried over
  // from the input would show.
  return SimLinkSrc(sources, 0xDEAD);
}

// The index is the second 16-bit half of an entry in both layouts. The first half is left out
// because the writer fills it with the count.
struct Weight {
  std::uint16_t index;
  float weight;
};

// A link target's lists, with each target vertex's weight entries.
struct Link {
  std::vector<std::int32_t> sources;
  std::vector<std::int32_t> targets;
  // Handed on unchanged, so it may also be 0xFFFFFFFF, which the reader treats as a count below
  // one; items then stays empty.
  std::uint32_t weightsPerVertex = 0;
  std::vector<std::vector<Weight>> items;  // weightsPerVertex entries each
};

// As the file has them: the first half of each weight entry is not kept.
LinkTargetLists InFile(const Link& link) {
  LinkTargetLists lists{
      .sources = link.sources, .targets = link.targets, .weightsPerVertex = link.weightsPerVertex};
  for (const auto& item : link.items) {
    for (const Weight& entry : item) {
      // The entries of all target vertices are laid end to end, so entry k of vertex v lands at v
      // * weightsPerVertex + k. The 0x99 stands where the writer puts the count, so keeping it
      // would be noticed.
      lists.weights.push_back({0x99, entry.index, entry.weight});
    }
  }
  return lists;
}

// The version-2 lists of a link target: indices, then entries whose first half is the count.
NamedFields& AppendWrittenLinkLists(NamedFields& expected, const Link& link) {
  // Extends the caller's object in place and returns it, so a named object has to be passed. No
  // padding is added at the end: the lists must fill whole 16-byte rows, as two sources, two
  // targets and four weights do with 8 + 8 + 32 = 48 bytes.
  for (const std::int32_t index : link.sources) {
    expected.I32("source index", index);
  }
  for (const std::int32_t index : link.targets) {
    expected.I32("target index", index);
  }
  for (const auto& item : link.items) {
    for (const Weight& entry : item) {
      // The count is the same in each entry of a vertex: the pair {5, 0.5}, {6, 0.25} is written
      // as {2, 5, 0.5}, {2, 6, 0.25}.
      expected.Row(
          "weight {count, index, weight}",
          Fields().U16(static_cast<std::uint16_t>(item.size())).U16(entry.index).F32(entry.weight));
    }
  }
  return expected;
}

// The tags that were direct children of a mesh or line in the input sit one level deeper in the
// output, below a collection that is its first child. The reference points into root, which must
// outlive it; a missing child throws.
const WalkedTag& CollectionOf(const WalkedTag& root, std::size_t child) {
  return root.children.at(child).children.at(0);
}

// ---- Assignments, link sources, saved vertices ------------------------------------------------

TEST(VertexFamilyTest, LeafLayoutsAreRewrittenFromTheMeshRecord) {
  // "cape" stands twice in the table: the sub-object's index 2 is written as its first position.
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body", "cape", "other"}),
      SimMesh({.nameIndex = 0},
              {AssignSubObj(1, 2), AssignSubObjVtx({1, 2, 3}, kUnreadWord),
               AssignSimVtx({10, 11}, {.wordAt12 = 5, .wordAt16 = 6, .entryWord = 7}),
               LinkSrc({kSources[0], kSources[1]}), OldVtxSave({4, 5, 6}),
               AssignSubObjVtx({8, 9}, kUnreadWord)}),
      SimMesh({.nameIndex = 3}, {AssignSubObj(3, 3), AssignSubObjVtx({}, kUnreadWord)}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  const WalkedTag& first = CollectionOf(root, 1);
  // The second mesh has a record of its own, so none of the first mesh's vertices may turn up in
  // it: its empty AssignSubObjVtx is expected with a vertex count of 0.
  const WalkedTag& second = CollectionOf(root, 2);

  // Every AssignSubObjVtx below a mesh carries the values of all of them, in decode order.
  const NamedFields allSubObjValues =
      NamedFields()
          .Header(kTagAssignSubObjVtx, 32, 64)
          .U32("child count", 0)
          .U32("vertex count", 5)
          .Zeros("padding", 12)
          .Row("vertices of the first tag", Fields().I32(1).I32(2).I32(3))
          .Row("vertices of the second tag", Fields().I32(8).I32(9))
          .Zeros("padding", 12);
  // The pointers refer to the walked tree, so root has to stay alive through the loop below. In
  // the third case the input words 5, 6 and 7 are gone: the writer puts in its own one, name index
  // and zeros.
  const std::vector<std::pair<const WalkedTag*, NamedFields>> cases = {
      {&first.children[0], NamedFields()
                               .Header(kTagAssignSubObj, 32, 32)
                               .U32("child count", 0)
                               .I32("object name index", 1)
                               .I32("mesh name index: the first \"cape\"", 0)
                               .Zeros("padding", 8)},
      {&first.children[1], allSubObjValues},
      {&first.children[2], NamedFields()
                               .Header(kTagAssignSimVtx, 32, 48)
                               .U32("one", 1)
                               .I32("mesh name index", 0)
                               .U32("vertex count", 2)
                               .Zeros("padding", 8)
                               .Row("vertex 0 {zero, vertex}", Fields().U32(0).I32(10))
                               .Row("vertex 1", Fields().U32(0).I32(11))},
      {&first.children[3], NamedFields()
                               .Header(kTagSimLinkSrc, 32, 48)
                               .U32("source count", 2)
                               .U32("zero word", 0)
                               .Zeros("padding", 12)
                               .Row("source 0 {halves, value}", Fields().U16(1).U16(2).I32(-5))
                               .Row("source 1", Fields().U16(0xFFFF).U16(3).I32(7))},
      {&first.children[4], NamedFields()
                               .Header(kTagOldVtxSave, 16, 32)
                               .U32("vertex count", 3)
                               .Row("vertices", Fields().I32(4).I32(5).I32(6))
                               .Zeros("padding", 4)},
      {&first.children[5], allSubObjValues},
      {&second.children[0], NamedFields()
                                .Header(kTagAssignSubObj, 32, 32)
                                .U32("child count", 0)
                                .I32("object name index", 3)
                                .I32("mesh name index", 3)
                                .Zeros("padding", 8)},
      {&second.children[1], NamedFields()
                                .Header(kTagAssignSubObjVtx, 32, 32)
                                .U32("child count", 0)
                                .U32("vertex count", 0)
                                .Zeros("padding", 12)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(SameBytes(cases[i].first->own, cases[i].second)) << "case " << i;
  }
}

// ---- Link targets ------------------------------------------------------------------------------

TEST(SimLinkTargetTest, VersionOneLayoutIsReadAndWrittenInVersionTwoInsideAMesh) {
  // Three weights per vertex but no targets: no weight entries exist, and the count must still
  // come out as 3.
  const Link link{{2, 0}, {}, 3, {}};
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body", "capeB"}),
      SimMesh({.nameIndex = 0}, {AssignSubObj(1, 0), LinkSrc(kSources)}),
      SimMesh({.nameIndex = 2}, {AssignSubObj(1, 2), SimLinkTarV1("cape", InFile(link))}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  // Child 0 of the collection is the AssignSubObj, so the link target is child 1.
  const WalkedTag& target = CollectionOf(root, 2).children[1];
  EXPECT_TRUE(SameBytes(target.own, NamedFields()
                                        .Header(kTagSimLinkTar, 32, 48)
                                        .I32("source mesh name index", 0)
                                        .U32("source count", 2)
                                        .U32("target count", 0)
                                        .U32("weights per vertex", 3)
                                        .Zeros("padding", 4)
                                        .Row("source indices", Fields().I32(2).I32(0))
                                        .Zeros("padding", 8)));
}

TEST(SimLinkTargetTest, FailuresThatEndTheFile) {
  // The smallest link that succeeds: source index 0, no targets and no weights. Each case changes
  // one thing around it.
  const Link one{{0}, {}, 0, {}};
  const Tag source = SimMesh({.nameIndex = 0}, {AssignSubObj(1, 0), LinkSrc(kSources)});
  // Its own name index lies outside the table.
  const Tag badName = SimMesh({.nameIndex = 7}, {AssignSubObj(1, 0)});
  // The linking mesh has no skin vectors, so in these cases any target index at all is out of
  // range.
  const auto target = [](const std::string& name, const Link& link) {
    return SimMesh({.nameIndex = 2}, {AssignSubObj(1, 2), SimLinkTarV1(name, InFile(link))});
  };
  // A skin of two vertices without influences gives the target mesh two vectors to link.
  const auto skinned = [](const Link& link) {
    const Tag skin =
        Skin({.vectorsA = std::vector<Vec4Bits>(2), .vectorsB = std::vector<Vec4Bits>(2)});
    // The skin has to come before the link, because target indices are checked against the vectors
    // read so far. Two vectors allow the indices 0 and 1.
    return SimMesh({.nameIndex = 2},
                   {AssignSubObj(1, 2), skin, SimLinkTarV1("cape", InFile(link))});
  };
  const Tag strings = StrTbl({"cape", "body", "capeB"});
  struct Case {
    const char* what;
    std::vector<Tag> children;
    bool fails;
  };
  // The last two cases fix the order of the search. Meshes are tried in decode order and each
  // one's name is looked up on the way, so an index of 7 in a table of three strings fails the
  // file if it is met before the match, and is never looked up if the match comes first. A mesh
  // that names itself is found because it is already known while its children are decoded.
  const std::vector<Case> cases = {
      {"found", {strings, source, target("cape", one)}, false},
      {"a mesh may name itself",
       {strings, SimMesh({.nameIndex = 0}, {AssignSubObj(1, 0), LinkSrc(kSources),
                                            SimLinkTarV1("cape", InFile(one))})},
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
    // Compares in both directions, so a case that should pass is also reported if it throws.
    EXPECT_EQ(result.threw, c.fails) << c.what;
  }
}

// A link target outside every mesh is not decoded; the tests below hand it a record with skin
// vectors and decode it then, so that target indices and weights can be exercised.
struct LinkedDocument {
  std::unique_ptr<Loaded> loaded;
  // Taken from the tree of the loaded document, not owned here; use it only while loaded is alive.
  StSimMesh* mesh = nullptr;
};

// The link tags stand at root positions 1 and 3, on either side of the mesh at position 2, because
// the writer chooses the layout by whether a collection has been written yet. The mesh carries the
// name the links look for, so the links point at their own mesh.
LinkedDocument DecodeLinksWithSkin(const std::string& sourceName, const Link& link) {
  const Bytes file = BuildFile(Root({
      StrTbl({sourceName, "body"}),
      SimLinkTarV1(sourceName, InFile(link)),
      SimMesh({.nameIndex = 0}, {AssignSubObj(1, 0), LinkSrc(kSources)}),
      SimLinkTarV1(sourceName, InFile(link)),
  }));
  LinkedDocument linked{LoadDocument(file)};
  StTag& root = linked.loaded->root();
  linked.mesh = root.Children()[2].simMesh;
  // This has to happen before the tags are decoded, as target indices are checked against this
  // list. Three vectors allow the targets 0 to 2.
  linked.mesh->skinVectorsA.AppendZeros(3);
  for (const std::size_t position : {1u, 3u}) {
    // Decoding works on the record the tag points to, so the pointer is set first. Both tags share
    // one record; the second decode replaces the lists of the first and does not add to them.
    root.Children()[position].simMesh = linked.mesh;
    linked.loaded->document().DecodeTag(&root.Children()[position]);
  }
  return linked;
}

TEST(SimLinkTargetTest, WeightsAndBothWrittenLayouts) {
  const Link link{{1, 0}, {2, 0}, 2, {{{5, 0.5f}, {6, 0.25f}}, {{7, 1.0f}, {8, 2.0f}}}};
  // The version-1 field holds 128 bytes, so 127 characters is the longest name that leaves room
  // for the final zero.
  for (const std::string& name : {std::string(10, 'n'), std::string(127, 'L')}) {
    SCOPED_TRACE(name.size());
    // ASSERT_EQ returns from the function it stands in. Inside this lambda it ends one name
    // length, and the loop goes on to the other.
    [&] {
      LinkedDocument linked = DecodeLinksWithSkin(name, link);
      const StSimLinkTarget& target = *linked.mesh->linkTarget;
      EXPECT_EQ(target.sourceMeshName, name);
      // Still 4 after two decodes of the same link: two targets with two entries each.
      ASSERT_EQ(target.weights.size(), 4u);  // two for each target index
      // Entry 2 is the first one of the second target vertex, and byte 2 is where its index half
      // begins.
      EXPECT_EQ(EntryU16(target.weights.Entry(2), 2), 7u);
      EXPECT_EQ(EntryU16(target.weights.Entry(3), 2), 8u);

      // Encodes directly, without Convert, since that would load the file afresh and lose the
      // records attached by hand.
      const WalkedTag root =
          WalkV2(EncodeClothFile(linked.loaded->file.document, linked.loaded->console));
      // Before the first collection the version-1 layout is written: the name in a 128-byte field.
      NamedFields before = NamedFields()
                               .Header(kTagSimLinkTar, 160, 208)
                               .Text("source mesh name", name)
                               .Zeros("the rest of its field", 127 - name.size())
                               .U32("source count", 2)
                               .U32("target count", 2)
                               .U32("weights per vertex", 2)
                               .Zeros("padding", 8);
      // The 160 bytes before the lists are 12 of header, the 128-byte field, three counts and 8 of
      // padding; with 48 bytes of lists the total is 208.
      EXPECT_TRUE(SameBytes(root.children[1].own, AppendWrittenLinkLists(before, link)));
      // After it, the version-2 layout with the name as a string index.
      NamedFields after = NamedFields()
                              .Header(kTagSimLinkTar, 32, 80)
                              .I32("source mesh name index", 0)
                              .U32("source count", 2)
                              .U32("target count", 2)
                              .U32("weights per vertex", 2)
                              .Zeros("padding", 4);
      EXPECT_TRUE(SameBytes(root.children[3].own, AppendWrittenLinkLists(after, link)));
    }();
  }
}

TEST(SimLinkTargetTest, WeightCountOfZeroOrLessReadsAndWritesNoEntries) {
  // 0xFFFFFFFF is -1 as a signed number. Taken as unsigned it would ask for billions of entries
  // that the file does not have.
  for (const std::uint32_t weights : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(weights);
    [&] {
      LinkedDocument linked = DecodeLinksWithSkin("cape", Link{{0}, {1, 2}, weights, {}});
      const StSimLinkTarget& target = *linked.mesh->linkTarget;
      EXPECT_EQ(target.targetIndices.size(), 2u);
      EXPECT_TRUE(target.weights.empty());
      const WalkedTag root =
          WalkV2(EncodeClothFile(linked.loaded->file.document, linked.loaded->console));
      // The count goes back out as it was read, even as 0xFFFFFFFF. The indices take 4 + 8 bytes,
      // and 4 of padding complete the 48.
      EXPECT_TRUE(SameBytes(root.children[3].own, NamedFields()
                                                      .Header(kTagSimLinkTar, 32, 48)
                                                      .I32("source mesh name index", 0)
                                                      .U32("source count", 1)
                                                      .U32("target count", 2)
                                                      .U32("weights per vertex", weights)
                                                      .Zeros("padding", 4)
                                                      .I32("source index", 0)
                                                      .Row("target indices", Fields().I32(1).I32(2))
                                                      .Zeros("padding", 4)));
    }();
  }
}

// After a collection has been decoded the version-2 layout is read, and an empty skin list is
// first given one zero vector per mesh vertex.
Bytes VersionTwoLinkFile(std::uint32_t vertexCount, std::int32_t nameIndex,
                         std::int32_t targetIndex) {
  const Link link{{1}, {targetIndex}, 1, {{{3, 0.5f}}}};
  // The bare collection at root position 1 switches the reader to the version-2 layout, so it must
  // precede the mesh. No skin tag is present, which leaves the vertex count to decide how many
  // vectors the target index is checked against.
  return BuildFile(Root({
      StrTbl({"cape", "body"}),
      MakeTag(kTagCollection),
      SimMesh({.nameIndex = 0, .vertexCount = vertexCount},
              {AssignSubObj(1, 0), LinkSrc(kSources), SimLinkTarV2(nameIndex, InFile(link))}),
  }));
}

TEST(SimLinkTargetTest, VersionTwoLayoutSizesTheSkinToTheVertexCount) {
  // Target 4 is the last valid index for five vertices. It would fail if the vectors were added
  // after the check.
  auto loaded = LoadDocument(VersionTwoLinkFile(5, 0, 4));
  const StSimMesh& mesh = *loaded->root().Children()[2].simMesh;
  ASSERT_EQ(mesh.skinVectorsA.size(), 5u);
  EXPECT_EQ(EntryU32(mesh.skinVectorsA.Entry(4), 0), 0u);
  ASSERT_EQ(mesh.linkTarget->targetIndices.size(), 1u);
  EXPECT_EQ(EntryU32(mesh.linkTarget->targetIndices.Entry(0), 0), 4u);
  ASSERT_EQ(mesh.linkTarget->weights.size(), 1u);
  // The weight 0.5 as float bits, found at byte 4 behind the two 16-bit halves.
  EXPECT_EQ(EntryU32(mesh.linkTarget->weights.Entry(0), 4), 0x3F000000u);

  // The mesh's collection reports the sized list.
  const WalkedTag root = WalkV2(EncodeClothFile(loaded->file.document, loaded->console));
  // Offset 20 is the skin vector count, behind the 12-byte header, the child count and a zero
  // word.
  EXPECT_EQ(CollectionOf(root, 2).Word(20), 5u);

  // Index 5 is the first past the five vectors; in the next line name index 2 is the first past
  // the two strings.
  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(5, 0, 5)), std::out_of_range);
  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(5, 2, 0)), std::out_of_range);
  // A vertex count that nothing in a small file backs fails it instead of taking gigabytes; the
  // driver still reports such a file as already formatted.
  EXPECT_THROW(LoadDocument(VersionTwoLinkFile(0xFFFFFFFF, 0, 0)), CFormatError);
  EXPECT_EQ(Convert(VersionTwoLinkFile(0xFFFFFFFF, 0, 0)).outcome, FileOutcome::kAlreadyFormatted);
}

// ---- Stacks and patterns -----------------------------------------------------------------------

// A pattern, whose word at +16 is not read.
Tag PatternOf(std::vector<Tag> stackEntries) {
  // The written tag has its kind at +16, -1 below a mesh and 0 below a line, so a 77 there would
  // mean that the input word was copied.
  return Pattern(std::move(stackEntries), 77);
}

TEST(PatternFamilyTest, LaterPatternsReplaceTheirEntriesButKeepCollisionGroups) {
  const Bytes file = BuildFile(Root({
      StrTbl({"cape", "body"}),
      SimMesh({.nameIndex = 0}, {AssignSubObj(1, 0),
                                 PatternOf({AssignSubObj(1, 0, {AssignSubObjVtx({1}, kUnreadWord)}),
                                            ColVtx({.wordAt12 = 0x10})}),
                                 PatternOf({AssignSubObj(1, 0, {AssignSubObjVtx({2}, kUnreadWord)}),
                                            ColVtx({.wordAt12 = 0x20})})}),
      SimLine({.nameIndex = 1}, {PatternOf({})}),
  }));
  const Converted result = Convert(file);
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  // The shape shows which entries survive. In the second pattern the AssignSubObj turns into a
  // Copy_Node and loses its child, while the collision group stays.
  EXPECT_EQ(Shape(root.children[1]),
            "SimMesh(SimMesh_Collection(SimMesh_AssignSubObj,"
            "SimMesh_Pattern(SimMesh_Stacks(SimMesh_AssignSubObj(SimMesh_AssignSubObjVtx),"
            "SimMesh_ColVtx)),SimMesh_Pattern(SimMesh_Stacks(Copy_Node,SimMesh_ColVtx))))");
  const WalkedTag& collection = CollectionOf(root, 1);
  const WalkedTag& first = collection.children[1];
  const WalkedTag& second = collection.children[2];
  // The total size depends on the children, so it is taken from the walked tag itself; this check
  // therefore covers the other words and not that one.
  EXPECT_TRUE(SameBytes(first.own, NamedFields()
                                       .Header(kTagPattern, 32, first.sTotalSize)
                                       .U32("child count", 1)
                                       .I32("kind: of a mesh", -1)
                                       .Zeros("padding", 12)));
  EXPECT_TRUE(SameBytes(
      first.children[0].own,
      NamedFields().Header(kTagStacks, 16, first.children[0].sTotalSize).U32("child count", 2)));
  // The replaced entry's values stay in the mesh record and reach the remaining tag.
  EXPECT_EQ(first.children[0].children[0].children[0].Word(16), 2u);
  const WalkedTag& stack = second.children[0];
  EXPECT_TRUE(SameBytes(stack.children[0].own,
                        NamedFields()
                            .Header(kTagCopyNode, 32, 32)
                            .U32("child count", 0)
                            .I32("copy index: the type it replaces", kTagAssignSubObj)
                            .Zeros("padding", 12)));
  // The first pattern's group has 0x10 in this word, so reusing that group would be noticed.
  EXPECT_EQ(stack.children[1].Word(12), 0x20u);  // written from its own group
  // Below a line the pattern writes 0; an empty stack is its count alone.
  const WalkedTag& linePattern = CollectionOf(root, 2).children[0];
  EXPECT_EQ(linePattern.Word(16), 0u);
  EXPECT_TRUE(SameBytes(linePattern.children[0].own,
                        NamedFields().Header(kTagStacks, 16, 16).U32("child count", 0)));
}

TEST(PatternFamilyTest, PatternOutsideAMeshIsReportedAndKeepsItsLayout) {
  const Converted result = Convert(
      BuildFile(Root({PatternOf({AssignSubObjVtx({1}, kUnreadWord)}), AssignSubObj(0, 0)})));
  // A pattern without a mesh does not fail the file; it is logged and the conversion carries on.
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const std::string message =
      "\t{QVR Log} Could not parse skin pattern - Missing sim mesh destination.\n";
  const std::size_t at = result.out.find(message);
  ASSERT_NE(at, std::string::npos);
  // Searches on from the end of the first message, so a second report for the nested tag or for
  // the later AssignSubObj would fail the test.
  EXPECT_EQ(result.out.find("skin pattern", at + message.size()), std::string::npos);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root),
            "Root(SimMesh_Pattern(SimMesh_Stacks(SimMesh_AssignSubObjVtx)),SimMesh_AssignSubObj)");
  const WalkedTag& pattern = root.children[0];
  // Outside a mesh the header is 16 bytes and ends with the child count; the kind word and padding
  // of the 32-byte layout are absent.
  EXPECT_TRUE(
      SameBytes(pattern.own,
                NamedFields().Header(kTagPattern, 16, pattern.sTotalSize).U32("child count", 1)));
  // No mesh record took in the vertex 1, so the tag is written as 12 bytes without a vertex count
  // or values.
  EXPECT_TRUE(SameBytes(pattern.children[0].children[0].own,
                        NamedFields().Header(kTagAssignSubObjVtx, 16, 12)));
  // Neither name index is written here: the tag ends after its child count.
  EXPECT_TRUE(SameBytes(root.children[1].own,
                        NamedFields().Header(kTagAssignSubObj, 16, 16).U32("child count", 0)));
}

}  // namespace
}  // namespace qvrtest
