#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/reason.h"
#include "document/cloth_file.h"
#include "document/tag.h"
#include "format/console.h"

// A SimMesh or SimLine of an inspected file, with what of its payload decodes.
struct StMeshSummary {
  std::uint64_t offset = 0;
  bool line = false;
  std::optional<std::string> name;  // the string-table entry of the tag's name index
  std::optional<std::uint32_t> vertexCount;
};

// One file's tag tree as the converter's reader reads its headers, with no payload decoded but
// the few words of the summary, and the failure that stopped the reading, if any.
struct StInspection {
  std::string path;
  std::uint64_t bytes = 0;
  StClothFile file;             // holds the image and the tree
  const StTag* root = nullptr;  // none when not even the root's header was read
  std::uint32_t version = 1;    // 2 when the tree holds a tag only version-2 files have
  std::map<std::uint32_t, std::uint64_t> tagCounts;  // by type, over the tree as read
  std::vector<StMeshSummary> meshes;                 // in file order
  std::optional<StReason> error;

  // The fourth header word of the root or a container, when it could be read.
  std::optional<std::uint32_t> ChildCount(const StTag& tag) const;
  // A tag's size words as the file has them.
  struct StSizes {
    std::uint32_t sSize = 0;
    std::uint32_t sTotalSize = 0;
  };
  StSizes SizesOf(const StTag& tag) const;
};

// Inspects a file image. Never throws for what the file holds.
StInspection Inspect(const std::string& path, FileImage image);

// The tree one tag per line, indented by depth, then the summary (the version only when the root
// was read), then the error line if any; names from the file with their control bytes visible.
std::string InspectionText(const StInspection& inspection);

// Pre-order over a tree as read; its depth is bounded by the reader's nesting limit.
template <typename Tag, typename Visit>
void WalkInspected(Tag& tag, int depth, Visit& visit) {
  visit(tag, depth);
  for (auto& child : tag.Children()) {
    WalkInspected(child, depth + 1, visit);
  }
}
