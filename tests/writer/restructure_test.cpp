/*
 * Checks how a tag tree is rearranged before it is written, in two ways. The shape tests build
 * bare trees in memory, run RestructureNode on them and compare the result as one line of nested
 * type names, looking at record pointers where the names alone cannot tell. The table tests
 * convert a whole built file and walk the output, because table contents and the positions that
 * refer to them show only in the written words. Types in the bare trees are plain numbers that the
 * expected strings spell out: 5 is SimMesh, 31 SimMesh_Pattern, 9 SimMesh_Stacks, 62
 * SimMesh_Collection.
 */
#include "writer/restructure.h"

#include <gtest/gtest.h>

#include "document/records.h"
#include "document/tag.h"
#include "format/tag_types.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

// The tree as nested type names, with Copy_Node tags showing the type they stand for.
std::string TagShape(const StTag& tag) {
  std::string name(TagName(tag.eType));
  // The index is part of the shape, so a replaced tag of type 11 reads Copy_Node[11], and one
  // without a usable index reads Copy_Node[-1].
  if (tag.eType == kTagCopyNode) {
    name += "[" + std::to_string(tag.CopyIndex()) + "]";
  }
  if (tag.Children().empty()) {
    return name;
  }
  name += "(";
  for (std::size_t i = 0; i < tag.Children().size(); ++i) {
    name += (i == 0 ? "" : ",") + TagShape(tag.Children()[i]);
  }
  return name + ")";
}

// Trees are built in memory, their room from one arena that outlives the test: restructuring
// works on tags, whatever their payloads held.
CTagArena& Arena() {
  static CTagArena arena;
  return arena;
}

// Builds a tag from the leaves up: the children are complete trees by the time they are moved into
// the new tag's room in the arena. T(0, List(T(5))) reads "Root(SimMesh)" until it is
// restructured.
StTag T(std::uint32_t type, std::vector<StTag> children = {}) {
  StTag tag(type);
  Arena().Reserve(tag, children.size());
  for (StTag& child : children) {
    Arena().AddChild(tag, std::move(child));
  }
  return tag;
}

// Moves each tag into the vector, in argument order. A braced list would have to copy them, since
// the elements of an initializer list are const.
template <typename... Children>
std::vector<StTag> List(Children... children) {
  std::vector<StTag> list;
  (list.push_back(std::move(children)), ...);
  return list;
}

// Takes the tree by value, so it is gone once the shape is returned. Tests that look at single
// tags afterwards call RestructureNode on a tree of their own.
std::string Restructured(StTag root) {
  RestructureNode(root, Arena());
  return TagShape(root);
}

TEST(RestructureTest, MeshesAndLinesAreWrappedInOneCollection) {
  // A mesh without children still gets its collection, which is then empty.
  EXPECT_EQ(Restructured(T(0, List(T(5)))), "Root(SimMesh(SimMesh_Collection))");
  EXPECT_EQ(Restructured(T(0, List(T(27, List(T(15)))))),
            "Root(SimLine(SimMesh_Collection(SimMesh_CtLocalRange)))");
  // The pattern is the first of its mesh, so its stack entry keeps its type and is not turned into
  // a Copy_Node.
  EXPECT_EQ(
      Restructured(T(0, List(T(5, List(T(31, List(T(9, List(T(11)))))))))),
      "Root(SimMesh(SimMesh_Collection(SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste)))))");
  // A mesh below a mesh gets a collection of its own.
  EXPECT_EQ(Restructured(T(0, List(T(5, List(T(5, List(T(15)))))))),
            "Root(SimMesh(SimMesh_Collection(SimMesh(SimMesh_Collection(SimMesh_CtLocalRange)))))");
}

TEST(RestructureTest, WrappedChildrenKeepTheirOrderAndRecord) {
  StSimMesh record;
  StTag root = T(0, List(T(5, List(T(6), T(31), T(15)))));
  // The mesh stays the root's first child, so the reference still names it after the call; only
  // what lies below it is regrouped.
  StTag& mesh = root.Children()[0];
  mesh.simMesh = &record;
  RestructureNode(root, Arena());
  ASSERT_EQ(mesh.Children().size(), 1u);
  const StTag& collection = mesh.Children()[0];
  // The new collection points to the very record of its mesh, not to a copy.
  EXPECT_EQ(collection.simMesh, &record);
  EXPECT_EQ(TagShape(collection),
            "SimMesh_Collection(SimMesh_AssignSubObj,SimMesh_Pattern,SimMesh_CtLocalRange)");
}

// The first pattern keeps its entries. In later ones an entry becomes a Copy_Node that carries its
// old type number and loses its children, as 6 does with the 7 below it; type 18 stays as it is,
// and 59 gets the index -1. A pattern without children passes through unchanged.
TEST(RestructureTest, LaterPatternsOnlyNameTheirStackEntries) {
  StSimMesh record;
  StTag replaced = T(11);
  replaced.simMesh = &record;
  StTag root =
      T(0, List(T(5, List(T(6), T(31, List(T(9, List(T(11), T(18))))),
                          T(31, List(T(9, List(std::move(replaced), T(18), T(6, List(T(7))))))),
                          T(31, List(T(15), T(9, List(T(11))))),  // the first child is not the
                                                                  // stacks: left alone
                          T(31), T(31, List(T(9, List(T(13), T(59), T(18)))))))));
  // Child 2 of the mesh is the second pattern. The reference is taken before the patterns move
  // under the collection and is read afterwards, so the test relies on the stacks tag keeping its
  // place in memory.
  StTag& laterStacks = root.Children()[0].Children()[2].Children()[0];
  RestructureNode(root, Arena());
  EXPECT_EQ(TagShape(root),
            "Root(SimMesh(SimMesh_Collection(SimMesh_AssignSubObj,"
            "SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste,SimMesh_ColVtx)),"
            "SimMesh_Pattern(SimMesh_Stacks(Copy_Node[11],SimMesh_ColVtx,Copy_Node[6])),"
            "SimMesh_Pattern(SimMesh_CtLocalRange,SimMesh_Stacks(SimMesh_SkinPaste)),"
            "SimMesh_Pattern,"
            "SimMesh_Pattern(SimMesh_Stacks(Copy_Node[13],Copy_Node[-1],SimMesh_ColVtx)))))");
  // Becoming a Copy_Node changes the entry's type but leaves its record pointer in place.
  EXPECT_EQ(laterStacks.Children()[0].simMesh, &record);
}

// Directly under a mesh, the second of these patterns would end in Copy_Node[11]; under Cols both
// keep their entries.
TEST(RestructureTest, PatternsOutsideMeshesAreNotChanged) {
  EXPECT_EQ(
      Restructured(
          T(0, List(T(1, List(T(31, List(T(9, List(T(11))))), T(31, List(T(9, List(T(11)))))))))),
      "Root(Cols(SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste)),"
      "SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste))))");
}

// A mesh that already holds a collection is not wrapped again. The patterns inside that collection
// keep their entries and do not count as earlier ones: the first pattern directly under the mesh
// stays whole, and only the second is replaced.
TEST(RestructureTest, MeshWithACollectionOnlyHasItsDirectPatternsReplaced) {
  StTag root = T(
      0, List(T(5, List(T(62, List(T(31, List(T(9, List(T(11))))), T(31, List(T(9, List(T(11))))))),
                        T(31, List(T(9, List(T(11))))), T(31, List(T(9, List(T(11)))))))));
  EXPECT_EQ(Restructured(std::move(root)),
            "Root(SimMesh(SimMesh_Collection(SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste)),"
            "SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste))),"
            "SimMesh_Pattern(SimMesh_Stacks(SimMesh_SkinPaste)),"
            "SimMesh_Pattern(SimMesh_Stacks(Copy_Node[11]))))");
}

// The inner table goes in with the single string "x" and comes out with the document's three.
TEST(RestructureTest, TablesAreRebuiltFromTheDocument) {
  // The node names come from the node table, the strings from the string table, wherever the
  // table tags stand and whatever children they had.
  const Converted result =
      Convert(BuildFile(Root({NodeTbl({"hip", "knee"}), StrTbl({"a", "b", "c"}),
                              MakeTag(kTagPattern, Fields().Zeros(16), {StrTbl({"x"})})})));
  ASSERT_EQ(result.outcome, FileOutcome::kConverted);
  const WalkedTag root = WalkV2(result.output);
  EXPECT_EQ(Shape(root),
            "Root(NodeTbl(String,String),StrTbl(String,String,String),"
            "SimMesh_Pattern(StrTbl(String,String,String)))");
  // Word 16 of a written table holds its number of entries.
  EXPECT_EQ(root.children[0].Word(16), 2u);
  EXPECT_EQ(Slice(root.children[0].children[1].own, 16, 5), Bytes(Fields().Text("knee")));
  EXPECT_EQ(root.children[2].children[0].Word(16), 3u);

  // Empty tables are still written, as tags without children.
  const Converted empty =
      Convert(BuildFile(Root({NodeTbl({}), StrTbl(std::vector<std::string>{})})));
  EXPECT_EQ(Shape(WalkV2(empty.output)), "Root(NodeTbl,StrTbl)");
}

// A table counted among the entries of the other table, or standing in a stack entry that a
// Copy_Node replaces, is read but not written: what names a position in it is written as -1,
// not as a position in a table the output lacks.
TEST(RestructureTest, NamesInATableTheOutputDropsAreWrittenAsNone) {
  const auto mesh = [](std::vector<Tag> children) {
    return SimMesh({.vertexCount = 1}, std::move(children));
  };
  // The entry comes first, so the table in it is read before the names are.
  const auto pattern = [](Tag entry) {
    return MakeTag(kTagPattern, Fields().Zeros(16),
                   {MakeTag(kTagStacks, Fields().Zeros(16), {std::move(entry)})});
  };
  // One node reference, one vertex of one slot that reads it.
  const Tag skin = Skin({.nodeReferences = {0},
                         .vectorsA = {{0, 0, 0, 0}},
                         .vectorsB = {{0, 0, 0, 0}},
                         .slotsPerVertex = 1,
                         .slots = {{{1, 0, 1.0f}}}});
  const Tag assign = AssignSubObj(0, 0);
  // The word -1 as it reads back unsigned.
  const std::uint32_t kNone = 0xFFFFFFFFu;
  struct Case {
    const char* name;
    Tag root;
    std::uint32_t meshName;
    std::uint32_t skinNode;
  };
  // The last two cases differ only in which pattern holds the table: the first pattern's entry is
  // written, so name 0 stays valid, while the later one's becomes a Copy_Node and takes the table
  // with it.
  const Case cases[] = {
      {"tables at the root", Root({NodeTbl({"hip"}), StrTbl({"cape"}), mesh({assign, skin})}), 0,
       0},
      {"the string table among the nodes",
       Root({TableHolding(NodeTbl({"hip"}), StrTbl({"cape"})), mesh({assign, skin})}), kNone, 0},
      {"the node table among the strings",
       Root({TableHolding(StrTbl({"cape"}), NodeTbl({"hip"})), mesh({assign, skin})}), 0, kNone},
      {"the string table in a later pattern's stack entry",
       Root({NodeTbl({"hip"}),
             mesh({pattern(Cols({})), pattern(Cols({StrTbl({"cape"})})), assign, skin})}),
       kNone, 0},
      {"the string table in the first pattern's stack entry",
       Root({NodeTbl({"hip"}), mesh({pattern(Cols({StrTbl({"cape"})})), assign, skin})}), 0, 0},
  };
  for (const Case& c : cases) {
    const Converted result = Convert(BuildFile(c.root));
    // Stops the test here, as there is no output worth walking if the conversion failed.
    ASSERT_EQ(result.outcome, FileOutcome::kConverted) << c.name << ": " << result.err;
    const WalkedTag root = WalkV2(result.output);
    std::vector<const WalkedTag*> tags;
    Flatten(root, tags);
    int named = 0;
    for (const WalkedTag* tag : tags) {
      // Counts the tags whose words are checked below. Each case has one of each type, so a total
      // other than 3 means that a check was skipped or ran twice.
      named += tag->type == kTagSimMesh || tag->type == kTagAssignSubObj || tag->type == kTagSkin;
      if (tag->type == kTagSimMesh) {
        EXPECT_EQ(tag->Word(16), c.meshName) << c.name << ": SimMesh";
      } else if (tag->type == kTagAssignSubObj) {
        EXPECT_EQ(tag->Word(20), c.meshName) << c.name << ": SimMesh_AssignSubObj";
      } else if (tag->type == kTagSkin) {
        EXPECT_EQ(tag->Word(64), c.skinNode) << c.name << ": SimMesh_Skin";
      }
    }
    EXPECT_EQ(named, 3) << c.name << ": " << Shape(root);
  }
}

}  // namespace
}  // namespace qvrtest
