#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/tag_builder.h"

// Test support: reads a written version-2 file back by its container rules, so tests can check
// the structure of an output as well as its bytes.
namespace qvrtest {

struct WalkedTag {
  std::uint32_t type = 0;
  std::uint32_t sSize = 0;
  std::uint32_t sTotalSize = 0;
  std::size_t offset = 0;
  Bytes own;  // the tag's own bytes, header included: up to its first child, or all of it
  std::vector<WalkedTag> children;

  // The payload word at an offset from the tag's first byte.
  std::uint32_t Word(std::size_t tagOffset) const { return ReadU32(own, tagOffset); }
};

// Walks the whole file; throws std::runtime_error when a size or count does not add up (a
// child beyond its parent, a total size that is not the tag's span, bytes after the root).
WalkedTag WalkV2(const Bytes& file);

// The tree as nested type names, e.g. "Root(StrTbl(String,String),SimMesh(SimMesh_Collection))".
std::string Shape(const WalkedTag& tag);

// The written children of the first SimMesh's collection: the tags a mesh of MeshFile holds.
std::vector<WalkedTag> MeshCollectionChildren(const Bytes& file);

// Every tag of a walked file in pre-order.
void Flatten(const WalkedTag& tag, std::vector<const WalkedTag*>& tags);
// The tags of a type in pre-order.
std::vector<const WalkedTag*> TagsOfType(const WalkedTag& root, std::uint32_t type);

// The bytes with the word at an offset set (as far as the file reaches).
Bytes WithWord(Bytes bytes, std::size_t offset, std::uint32_t value);

// Broken versions of a version-2 file: every tag cut inside its header and its payload, and
// each of its first words set to 0 and to huge.
std::vector<Bytes> Version2Mutations(const Bytes& file);

}  // namespace qvrtest
