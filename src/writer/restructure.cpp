/*
 * Rearranges the tree from the top down: a mesh or line is changed first, then the walk descends
 * into its new children. Within one tag, stack entries are replaced before wrapping, because the
 * patterns are looked up among the tag's direct children and wrapping moves them a level deeper.
 */
#include "writer/restructure.h"

#include <utility>

#include "document/tag.h"
#include "format/tag_types.h"

namespace {

bool HasChildOfType(const StTag& tag, std::uint32_t eType) {
  for (const StTag& child : tag.Children()) {
    if (child.eType == eType) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsRestructuredType(std::uint32_t eType) {
  return eType == kTagSimMesh || eType == kTagSimLine;
}

void RestructureNode(StTag& tag, CTagArena& arena) {
  RestructureTag(tag, arena);
  for (StTag& child : tag.Children()) {
    RestructureNode(child, arena);
  }
}

void RestructureTag(StTag& tag, CTagArena& arena) {
  if (IsRestructuredType(tag.eType)) {
    // A tag that already holds a collection is not wrapped again, so a repeated pass adds no
    // second level.
    const bool alreadyCollected = HasChildOfType(tag, kTagCollection);
    ReplaceStackEntries(tag);
    if (!alreadyCollected) {
      WrapInCollection(tag, arena);
    }
  }
}

void ReplaceStackEntries(StTag& mesh) {
  // The first pattern keeps its entries; later ones only name the types they repeat.
  bool firstSeen = false;
  for (StTag& pattern : mesh.Children()) {
    if (pattern.eType != kTagPattern) {
      continue;
    }
    // The first pattern counts even if it has no stacks; the next one is still reduced to copies.
    if (!firstSeen) {
      firstSeen = true;
      continue;
    }
    if (pattern.Children().empty() || pattern.Children().front().eType != kTagStacks) {
      continue;
    }
    StTag& stacks = pattern.Children().front();
    const std::size_t entryCount = stacks.Children().size();
    for (std::size_t j = 0; j < entryCount; ++j) {
      const std::uint32_t entryType = stacks.Children()[j].eType;
      if (entryType != kTagCopyNode && entryType != kTagColVtx) {
        ReplaceWithCopyNode(stacks, j);
      }
    }
  }
}

void ReplaceWithCopyNode(StTag& stacks, std::size_t index) {
  StTag& entry = stacks.Children()[index];
  StTag copy(kTagCopyNode);
  copy.simMesh = entry.simMesh;
  // Only the low 16 bits of the type are kept: 0x1000F would give 15. They are read before the
  // move below overwrites the entry.
  copy.SetCopyIndex(static_cast<std::int16_t>(entry.eType & 0xFFFFu));
  entry = std::move(copy);  // the replaced entry goes with its whole subtree
}

void WrapInCollection(StTag& mesh, CTagArena& arena) {
  StTag collection(kTagCollection);
  collection.simMesh = mesh.simMesh;
  arena.Wrap(mesh, std::move(collection));
}
