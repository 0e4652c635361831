#include "web/tree_view.h"

#include <algorithm>
#include <utility>

CTreeView::CTreeView(StInspection inspection) : inspection_(std::move(inspection)) {
  if (inspection_.root == nullptr) {
    return;
  }
  // Each tag's parent by id, from the chain of open tags at each depth.
  std::vector<std::uint32_t> parents;
  std::vector<std::uint32_t> open;
  auto visit = [&](const StTag& tag, int depth) {
    const auto level = static_cast<std::size_t>(depth);
    const auto id = static_cast<std::uint32_t>(tags_.size());
    parents.push_back(level == 0 ? id : open[level - 1]);
    open.resize(level);
    open.push_back(id);
    tags_.push_back(&tag);
  };
  WalkPreOrder(*inspection_.root, 0, visit);
  // A tag comes after its parent in pre-order: summed from the end, each subtree is complete
  // before it is added to its parent's.
  subtreeSizes_.assign(tags_.size(), 1);
  for (std::size_t id = tags_.size(); id-- > 1;) {
    subtreeSizes_[parents[id]] += subtreeSizes_[id];
  }
}

StTreeNode CTreeView::Node(std::uint32_t id) const {
  const StTag& tag = *tags_[id];
  const StInspection::StSizes sizes = inspection_.SizesOf(tag);
  return StTreeNode{id,
                    tag.FilePosition(),
                    tag.eType,
                    sizes.sSize,
                    sizes.sTotalSize,
                    inspection_.ChildCount(tag),
                    static_cast<std::uint32_t>(tag.Children().size())};
}

std::vector<StTreeNode> CTreeView::Children(std::uint32_t id, std::uint32_t first,
                                            std::uint32_t count) const {
  std::vector<StTreeNode> part;
  if (id >= tags_.size()) {
    return part;
  }
  const std::size_t children = tags_[id]->Children().size();
  if (first >= children) {
    return part;
  }
  const std::size_t end = first + std::min<std::size_t>(count, children - first);
  part.reserve(end - first);
  // The first child follows its parent; each next one follows the subtree before it.
  std::uint32_t childId = id + 1;
  for (std::size_t k = 0; k < end; ++k) {
    if (k >= first) {
      part.push_back(Node(childId));
    }
    childId += subtreeSizes_[childId];
  }
  return part;
}
