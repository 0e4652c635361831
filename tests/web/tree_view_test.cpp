#include "web/tree_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/tag_types.h"
#include "support/fixtures.h"
#include "support/sample_file.h"

namespace qvrtest {
namespace {

CTreeView ViewOf(const Bytes& file) {
  return CTreeView(Inspect("in.qvr", FileImage(file.begin(), file.end())));
}

// Every tag reached through Children, one child at a time, in pre-order.
void Walk(const CTreeView& view, const StTreeNode& node, std::vector<StTreeNode>& visited) {
  visited.push_back(node);
  for (std::uint32_t k = 0; k < node.children; ++k) {
    const std::vector<StTreeNode> one = view.Children(node.id, k, 1);
    ASSERT_EQ(one.size(), 1u);
    Walk(view, one.front(), visited);
  }
}

TEST(TreeViewTest, ChildrenInPartsReachEveryTagOnceInPreOrder) {
  const CTreeView view = ViewOf(SampleFile());
  ASSERT_GT(view.TagCount(), 20u);
  std::vector<StTreeNode> visited;
  Walk(view, view.Node(0), visited);
  ASSERT_EQ(visited.size(), view.TagCount());
  for (std::uint32_t id = 0; id < visited.size(); ++id) {
    EXPECT_EQ(visited[id].id, id);
    EXPECT_EQ(visited[id].offset, view.Node(id).offset);
    if (id > 0) {
      EXPECT_GT(visited[id].offset, visited[id - 1].offset);  // pre-order is file order
    }
  }

  const StTreeNode root = view.Node(0);
  EXPECT_EQ(root.eType, 0u);
  EXPECT_EQ(root.childCount, root.children);
  const std::vector<StTreeNode> all = view.Children(0, 0, root.children);
  const std::vector<StTreeNode> middle = view.Children(0, 1, 2);
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle[0].id, all[1].id);
  EXPECT_EQ(middle[1].id, all[2].id);
  EXPECT_EQ(view.Children(0, root.children - 1, 50).size(), 1u);
  EXPECT_TRUE(view.Children(0, root.children, 50).empty());
  EXPECT_TRUE(view.Children(view.TagCount(), 0, 50).empty());
}

TEST(TreeViewTest, ATreeThatStopsReadingShowsWhatWasRead) {
  Tag beyond = MakeTag(kTagWind);
  beyond.TotalSize(4096);
  const CTreeView broken = ViewOf(BuildFile(Root({StrTbl({"a"}), beyond, MakeTag(kTagWind)})));
  ASSERT_TRUE(broken.Inspection().error.has_value());
  ASSERT_GE(broken.TagCount(), 3u);
  EXPECT_EQ(broken.Children(0, 0, 10).front().eType, 23u);

  const CTreeView none = ViewOf(Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(none.TagCount(), 0u);
  EXPECT_TRUE(none.Children(0, 0, 10).empty());
}

// A String tag carries its text (cut past kTreeTextBytes), a tag's own bytes are the file's from
// its offset for its sSize (to the file's end at most), the tables come a part at a time.
TEST(TreeViewTest, TextsBytesAndTablesAsTheFileHoldsThem) {
  const std::string longText(kTreeTextBytes + 5, 'x');
  const Bytes file =
      BuildFile(Root({StrTbl({"cape", longText}), NodeTbl({"root", "hip", "knee"})}));
  const CTreeView view = ViewOf(file);
  std::vector<std::string> texts;
  for (std::uint32_t id = 0; id < view.TagCount(); ++id) {
    const StTreeNode node = view.Node(id);
    EXPECT_EQ(node.text.has_value(), node.eType == kTagString) << id;
    if (node.text.has_value()) {
      texts.push_back(*node.text + (node.textCut ? "…" : ""));
    }
    // Up to the first child, or the tag's end.
    const std::uint64_t end =
        node.children > 0 ? view.Children(id, 0, 1).front().offset : node.offset + node.sTotalSize;
    const auto own = view.OwnBytes(id, 0, 1000000);
    ASSERT_EQ(own.size(), end - node.offset) << id;
    EXPECT_TRUE(std::equal(own.begin(), own.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(node.offset)));
    EXPECT_EQ(view.OwnBytes(id, 4, 1000000).size(), own.size() - 4);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"cape", std::string(kTreeTextBytes, 'x') + "…", "root",
                                             "hip", "knee"}));
  EXPECT_EQ(view.TableSize(true), 3u);
  EXPECT_EQ(view.TableEntries(true, 1, 5), (std::vector<std::string>{"hip", "knee"}));
  EXPECT_EQ(view.TableEntries(false, 0, 1), (std::vector<std::string>{"cape"}));
  EXPECT_TRUE(view.TableEntries(false, 2, 1).empty());

  // A tag that runs past the file's end has the bytes the file holds.
  Bytes cut = BuildFile(Root({MakeTag(kTagWind, Fields().U32(1).U32(2))}));
  cut.resize(cut.size() - 4);
  const CTreeView short_ = ViewOf(cut);
  ASSERT_GE(short_.TagCount(), 2u);
  EXPECT_EQ(short_.OwnSize(1), cut.size() - short_.Node(1).offset);
  EXPECT_EQ(short_.OwnSize(short_.TagCount()), 0u);
}

}  // namespace
}  // namespace qvrtest
