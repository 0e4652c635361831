#include "writer/restructure.h"

#include <memory>

#include "document/tag.h"
#include "format/tag_types.h"

namespace {

bool HasChildOfType(const StTag& tag, std::uint32_t eType) {
  for (const auto& child : tag.children) {
    if (child->eType == eType) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsRestructuredType(std::uint32_t eType) {
  return eType == kTagSimMesh || eType == kTagSimLine;
}

void RestructureNode(StTag& tag) {
  RestructureTag(tag);
  for (auto& child : tag.children) {
    RestructureNode(*child);
  }
}

void RestructureTag(StTag& tag) {
  if (IsRestructuredType(tag.eType)) {
    const bool alreadyCollected = HasChildOfType(tag, kTagCollection);
    ReplaceStackEntries(tag);
    if (!alreadyCollected) {
      WrapInCollection(tag);
    }
  }
}

std::vector<StTag*> CollectPatterns(StTag& tag) {
  std::vector<StTag*> patterns;
  for (auto& child : tag.children) {
    if (child->eType == kTagPattern) {
      patterns.push_back(child.get());
    }
  }
  return patterns;
}

void ReplaceStackEntries(StTag& mesh) {
  const std::vector<StTag*> patterns = CollectPatterns(mesh);
  // The first pattern keeps its entries; later ones only name the types they repeat.
  for (std::size_t k = 1; k < patterns.size(); ++k) {
    StTag& pattern = *patterns[k];
    if (pattern.children.empty() || pattern.children.front()->eType != kTagStacks) {
      continue;
    }
    StTag& stacks = *pattern.children.front();
    const std::size_t entryCount = stacks.children.size();
    for (std::size_t j = 0; j < entryCount; ++j) {
      const std::uint32_t entryType = stacks.children[j]->eType;
      if (entryType != kTagCopyNode && entryType != kTagColVtx) {
        ReplaceWithCopyNode(stacks, j);
      }
    }
  }
}

void ReplaceWithCopyNode(StTag& stacks, std::size_t index) {
  std::unique_ptr<StTag>& entry = stacks.children[index];
  auto copy = std::make_unique<StTag>();
  copy->eType = kTagCopyNode;
  copy->parent = &stacks;
  copy->simMesh = entry->simMesh;
  copy->copyIndex = static_cast<std::int16_t>(entry->eType & 0xFFFFu);
  entry = std::move(copy);  // the replaced entry goes with its whole subtree
}

void WrapInCollection(StTag& mesh) {
  auto collection = std::make_unique<StTag>();
  collection->eType = kTagCollection;
  collection->parent = &mesh;
  collection->simMesh = mesh.simMesh;
  collection->children = std::move(mesh.children);
  for (auto& child : collection->children) {
    child->parent = collection.get();
  }
  mesh.children.clear();
  mesh.children.push_back(std::move(collection));
}
