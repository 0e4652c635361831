#include "web/tree_view.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "format/tag_layouts.h"
#include "format/tag_types.h"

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
  StTreeNode node;
  node.id = id;
  node.offset = tag.FilePosition();
  node.eType = tag.eType;
  node.sSize = sizes.sSize;
  node.sTotalSize = sizes.sTotalSize;
  node.childCount = inspection_.ChildCount(tag);
  node.children = static_cast<std::uint32_t>(tag.Children().size());
  if (tag.eType == kTagString) {
    // The text up to its zero byte, within the tag's own part.
    const std::span<const std::uint8_t> own = OwnBytes(id, 0, OwnSize(id));
    const std::uint32_t at = layout::string::kText.offset;
    if (own.size() > at) {
      const std::span<const std::uint8_t> rest = own.subspan(at);
      const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      const auto length = static_cast<std::size_t>(end - rest.begin());
      node.text.emplace(reinterpret_cast<const char*>(rest.data()),
                        std::min(length, kTreeTextBytes));
      node.textCut = length > kTreeTextBytes;
    }
  }
  return node;
}

// A tag's own part runs up to its first child, or for a tag without children to the end its
// total size gives (a version-2 tag's lists follow the fixed part its sSize ends), within the file.
std::uint64_t CTreeView::OwnSize(std::uint32_t id) const {
  if (id >= tags_.size()) {
    return 0;
  }
  const StTag& tag = *tags_[id];
  const std::uint64_t imageBytes = inspection_.file.fileImage.size();
  const std::uint64_t start = std::min<std::uint64_t>(tag.FilePosition(), imageBytes);
  const std::uint64_t end = tag.Children().empty() ? start + inspection_.SizesOf(tag).sTotalSize
                                                   : tag.Children().front().FilePosition();
  return std::min(end, imageBytes) - std::min(start, std::min(end, imageBytes));
}

std::span<const std::uint8_t> CTreeView::OwnBytes(std::uint32_t id, std::uint64_t first,
                                                  std::uint64_t count) const {
  const std::uint64_t size = OwnSize(id);
  if (first >= size) {
    return {};
  }
  const std::uint64_t start = tags_[id]->FilePosition() + first;
  return std::span<const std::uint8_t>(inspection_.file.fileImage)
      .subspan(static_cast<std::size_t>(start),
               static_cast<std::size_t>(std::min(count, size - first)));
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

std::uint64_t CTreeView::TableSize(bool nodes) const {
  const auto& table = nodes ? inspection_.nodeNames : inspection_.strings;
  return table.has_value() ? table->size() : 0;
}

std::vector<std::string> CTreeView::TableEntries(bool nodes, std::uint64_t first,
                                                 std::uint64_t count) const {
  const auto& table = nodes ? inspection_.nodeNames : inspection_.strings;
  std::vector<std::string> part;
  if (!table.has_value() || first >= table->size()) {
    return part;
  }
  const std::uint64_t end = first + std::min<std::uint64_t>(count, table->size() - first);
  part.assign(table->begin() + static_cast<std::ptrdiff_t>(first),
              table->begin() + static_cast<std::ptrdiff_t>(end));
  return part;
}
