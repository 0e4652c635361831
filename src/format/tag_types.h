#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Tag types by their eType value. Only the types the code names are listed; the registry below
// holds every type.
enum TagType : std::uint32_t {
  kTagRoot = 0,
  kTagCols = 1,
  kTagColPack = 2,
  kTagCapsuleStandard = 3,
  kTagCapsuleTapered = 4,
  kTagSimMesh = 5,
  kTagAssignSubObj = 6,
  kTagAssignSubObjVtx = 7,
  kTagAssignSimVtx = 8,
  kTagStacks = 9,
  kTagSkinCalc = 10,
  kTagSkinPaste = 11,
  kTagForce = 12,
  kTagCtStdLink = 13,
  kTagCtBendLink = 14,
  kTagCtLocalRange = 15,
  kTagCtFixation = 16,
  kTagSimLinkTar = 17,
  kTagColVtx = 18,
  kTagRcn = 19,
  kTagRcnSubObj = 20,
  kTagSkin = 21,
  kTagSimLinkSrc = 22,
  kTagStrTbl = 23,
  kTagString = 24,
  kTagNodeTbl = 25,
  kTagOldVtxSave = 26,
  kTagSimLine = 27,
  kTagLineDef = 28,
  kTagAssignNode = 29,
  kTagPattern = 31,
  kTagColIdTbl = 32,
  kTagCtStretchLink = 33,
  kTagBoxS = 34,
  kTagColIdInfo = 36,
  kTagBendingStiffness = 56,
  kTagCopyNode = 59,
  kTagCollection = 62,
};

// Who reads and writes a type's payload: the document's own structure (root, tables, version-2
// markers), one of the families, or nobody (such a tag is kept undecoded and written as its bare
// header).
enum class TagFamily : std::uint8_t {
  kNone,
  kStructure,
  kMesh,
  kVertex,
  kPattern,
  kCollision,
  kConstraint,
  kSkin,
  kRcn,
};

// Whether a type's payload describes the mesh the tag lies in. Outside every mesh there is no
// record to fill or read: such a tag is not decoded, and is written with an empty payload (a
// container with its child count alone, so that its children are still found where they stand).
enum class MeshScope : std::uint8_t {
  kAnywhere,  // not tied to a mesh
  kPerTag,    // each tag holds its own part of the mesh's record
  // The tag writes from the whole mesh record, so that every tag of the type below one mesh
  // writes the same bytes (but for a container's child count): a version-2 file is read from
  // the first of them.
  kPerMesh,
};

// One row per tag type, indexed by eType.
struct StTagType {
  std::string_view name;   // four types have an empty name; they count all the same
  bool container = false;  // the version-1 header carries a fourth word, the child count
  TagFamily family = TagFamily::kNone;
  MeshScope mesh = MeshScope::kAnywhere;

  constexpr bool NeedsMesh() const { return mesh != MeshScope::kAnywhere; }
};

// Short words for the columns of the table below.
namespace tag_registry_rows {
using F = TagFamily;
inline constexpr bool kContainer = true;
inline constexpr bool kLeaf = false;
inline constexpr MeshScope kPerMesh = MeshScope::kPerMesh;
inline constexpr MeshScope kPerTag = MeshScope::kPerTag;
inline constexpr MeshScope kAnywhere = MeshScope::kAnywhere;
}  // namespace tag_registry_rows

// clang-format off
inline constexpr std::array<StTagType, 63> kTagTypes = [] {
  using namespace tag_registry_rows;
  return std::array<StTagType, 63>{{
      /*  0 */ {"Root", kLeaf, F::kStructure, kAnywhere},
      /*  1 */ {"Cols", kContainer, F::kCollision, kAnywhere},
      /*  2 */ {"ColPack", kContainer, F::kCollision, kAnywhere},
      /*  3 */ {"Capsule_Standard", kLeaf, F::kCollision, kAnywhere},
      /*  4 */ {"Capsule_Tapered", kLeaf, F::kCollision, kAnywhere},
      /*  5 */ {"SimMesh", kContainer, F::kMesh, kAnywhere},  // makes its own record
      /*  6 */ {"SimMesh_AssignSubObj", kContainer, F::kVertex, kPerMesh},
      /*  7 */ {"SimMesh_AssignSubObjVtx", kLeaf, F::kVertex, kPerMesh},
      /*  8 */ {"SimMesh_AssignSimVtx", kLeaf, F::kVertex, kPerMesh},
      /*  9 */ {"SimMesh_Stacks", kContainer, F::kPattern, kAnywhere},
      /* 10 */ {"SimMesh_SkinCalc", kLeaf, F::kSkin, kPerMesh},
      /* 11 */ {"SimMesh_SkinPaste", kLeaf, F::kSkin, kPerMesh},
      /* 12 */ {"SimMesh_Force", kLeaf, F::kConstraint, kPerMesh},
      /* 13 */ {"SimMesh_CtStdLink", kLeaf, F::kConstraint, kPerMesh},
      /* 14 */ {"SimMesh_CtBendLink", kLeaf, F::kConstraint, kPerMesh},
      /* 15 */ {"SimMesh_CtLocalRange", kLeaf, F::kNone, kAnywhere},
      /* 16 */ {"SimMesh_CtFixation", kLeaf, F::kConstraint, kPerMesh},
      /* 17 */ {"SimMesh_SimLinkTar", kLeaf, F::kVertex, kPerMesh},
      /* 18 */ {"SimMesh_ColVtx", kLeaf, F::kCollision, kPerTag},
      /* 19 */ {"SimMesh_RCN", kContainer, F::kRcn, kPerMesh},
      /* 20 */ {"SimMesh_RCNSubObj", kLeaf, F::kRcn, kPerMesh},
      /* 21 */ {"SimMesh_Skin", kLeaf, F::kSkin, kPerMesh},
      /* 22 */ {"SimMesh_SimLinkSrc", kLeaf, F::kVertex, kPerMesh},
      /* 23 */ {"StrTbl", kContainer, F::kStructure, kAnywhere},
      /* 24 */ {"String", kLeaf, F::kStructure, kAnywhere},
      /* 25 */ {"NodeTbl", kContainer, F::kMesh, kAnywhere},
      /* 26 */ {"SimMesh_OldVtxSave", kLeaf, F::kVertex, kPerMesh},
      /* 27 */ {"SimLine", kContainer, F::kMesh, kAnywhere},  // makes its own record
      /* 28 */ {"SimLine_LineDef", kLeaf, F::kMesh, kPerMesh},
      /* 29 */ {"SimLine_AssignNode", kLeaf, F::kMesh, kPerMesh},
      /* 30 */ {"BOGUS_30", kLeaf, F::kNone, kAnywhere},
      /* 31 */ {"SimMesh_Pattern", kContainer, F::kPattern, kPerTag},
      /* 32 */ {"ColIDTbl", kContainer, F::kCollision, kAnywhere},
      /* 33 */ {"SimMesh_CtStretchLink", kLeaf, F::kConstraint, kPerMesh},
      /* 34 */ {"Box_S", kLeaf, F::kNone, kAnywhere},
      /* 35 */ {"Box_D", kLeaf, F::kNone, kAnywhere},
      /* 36 */ {"ColIDInfo", kLeaf, F::kCollision, kAnywhere},  // written only
      /* 37 */ {"SimMesh_ColVtxFast", kLeaf, F::kNone, kAnywhere},
      /* 38 */ {"ColMeshLink_Model", kLeaf, F::kNone, kAnywhere},
      /* 39 */ {"ColMeshLink_Object", kLeaf, F::kNone, kAnywhere},
      /* 40 */ {"ColMeshLink_SubObj", kLeaf, F::kNone, kAnywhere},
      /* 41 */ {"ColMeshLink_Col", kLeaf, F::kNone, kAnywhere},
      /* 42 */ {"ColMeshLink_Capsule", kLeaf, F::kNone, kAnywhere},
      /* 43 */ {"SimMesh_CtNodeFixation", kLeaf, F::kNone, kAnywhere},
      /* 44 */ {"SimMesh_AnimNodeFixation", kLeaf, F::kNone, kAnywhere},
      /* 45 */ {"SimMesh_Wind", kLeaf, F::kNone, kAnywhere},
      /* 46 */ {"SimMesh_TarNodeLink", kLeaf, F::kNone, kAnywhere},
      /* 47 */ {"SimMesh_SrcNodeLink", kLeaf, F::kNone, kAnywhere},
      /* 48 */ {"SimMesh_CtLinkFixation", kLeaf, F::kNone, kAnywhere},
      /* 49 */ {"SimMesh_CtCancelFixation", kLeaf, F::kNone, kAnywhere},
      /* 50 */ {"SimMesh_SelfLinkCapsule", kLeaf, F::kNone, kAnywhere},
      /* 51 */ {"ColNameTbl", kLeaf, F::kNone, kAnywhere},
      /* 52 */ {"Box_R", kLeaf, F::kNone, kAnywhere},
      /* 53 */ {"SimMesh_Friction", kLeaf, F::kNone, kAnywhere},
      /* 54 */ {"SimMesh_CtLinkFixationST", kLeaf, F::kNone, kAnywhere},
      /* 55 */ {"SimMesh_CtEdgeLength", kLeaf, F::kNone, kAnywhere},
      /* 56 */ {"SimMesh_BendingStiffness", kLeaf, F::kConstraint, kPerMesh},
      /* 57 */ {"", kLeaf, F::kNone, kAnywhere},
      /* 58 */ {"", kLeaf, F::kNone, kAnywhere},
      /* 59 */ {"Copy_Node", kLeaf, F::kStructure, kAnywhere},
      /* 60 */ {"", kLeaf, F::kNone, kAnywhere},
      /* 61 */ {"", kLeaf, F::kNone, kAnywhere},
      /* 62 */ {"SimMesh_Collection", kContainer, F::kStructure, kAnywhere},
  }};
}();
// clang-format on

// The row of a type; types beyond the table have the empty row (no name, no family).
inline constexpr StTagType kUnknownTagType{};
constexpr const StTagType& TagTypeOf(std::uint32_t eType) {
  return eType < kTagTypes.size() ? kTagTypes[eType] : kUnknownTagType;
}

constexpr bool IsContainerType(std::uint32_t eType) {
  return TagTypeOf(eType).container;
}

// The name of a tag type, or the empty string for a type outside the table.
constexpr std::string_view TagName(std::uint32_t eType) {
  return TagTypeOf(eType).name;
}
