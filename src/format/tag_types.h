#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Tag types by their eType value. Only the types the converter handles by name are listed.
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

// The types whose version-1 header carries a fourth word, the child count.
inline constexpr std::array<std::uint32_t, 12> kContainerTypes = {
    kTagCols,   kTagColPack, kTagSimMesh, kTagAssignSubObj, kTagStacks,   kTagRcn,
    kTagStrTbl, kTagNodeTbl, kTagSimLine, kTagPattern,      kTagColIdTbl, kTagCollection,
};

// Tag names indexed by eType (0 to 62). Four entries are empty; they count all the same.
extern const std::array<std::string_view, 63> kTagNames;

bool IsContainerType(std::uint32_t eType);

// The name of a tag type, or the empty string for a type outside the table.
std::string_view TagName(std::uint32_t eType);
