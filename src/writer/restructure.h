#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CTagArena;
struct StTag;

// Rearranges a decoded tag tree, in place, into the version-2 arrangement: every mesh and line
// holds its children in one SimMesh_Collection, and the stack entries of every pattern after a
// mesh's first become Copy_Node tags (collision vertex groups excepted). The tags it adds take
// their room from the tree's arena.
void RestructureNode(StTag& tag, CTagArena& arena);
// The same for the tag alone, whose children are then rearranged by the caller's own walk.
void RestructureTag(StTag& tag, CTagArena& arena);
// Whether RestructureTag changes tags of the type (meshes and lines): a walk can pass over
// every leaf of another type.
bool IsRestructuredType(std::uint32_t eType);

void ReplaceStackEntries(StTag& mesh);
void ReplaceWithCopyNode(StTag& stacks, std::size_t index);
void WrapInCollection(StTag& mesh, CTagArena& arena);
