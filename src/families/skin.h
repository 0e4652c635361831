#pragma once

#include <cstdint>
#include <vector>

#include "document/block_pool.h"
#include "encoding/payload_cache.h"
#include "families/family.h"
#include "format/tag_types.h"
#include "platform/memory.h"

struct StSkinBlock;

// Skin vectors and node influences of a simulation mesh.

class CSkinParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1 appends the tag's vectors and a block of its slots, checking every node
  // reference; version 2 reads the skin as written, its vector count given by the tag's size.
  void ParseSkin(StTag& tag);
  // Version 1 checks every index against the mesh's vectors; version 2 keeps them as written.
  void ParseSkinCalc(StTag& tag);
  void ParseSkinPaste(StTag& tag);

 private:
  void ParseWrittenSkin(StTag& tag);
};

class CSkinEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeSkin(StEncodedTag& tag);
  void EncodeSkinCalc(StEncodedTag& tag);
  void EncodeSkinPaste(StEncodedTag& tag);

  // For every vector of a skin calculation, the first position of a vector equal to it: looked
  // up in the selection's order, which may be any, so a large one is held in large pages.
  using FirstEqual = std::vector<std::int32_t, platform::CUnsetAllocator<std::int32_t>>;

  struct StCollectedNodes {
    // Node-table positions, each the first entry of its name, in the order slots name them.
    std::vector<std::int32_t> nodes;
    // For every reference of every skin block, the place of its node in `nodes`; a block's
    // references start at its entry of `blockStart`.
    std::vector<std::int32_t> places;
    std::vector<std::size_t> blockStart;
    std::int32_t maximum = 0;  // the largest influence count
    // The first vertex that counts more influences than slots were read for it, or -1.
    std::int64_t overcountedVertex = -1;
    std::int32_t overcountedCount = 0;
    std::uint32_t overcountedRead = 0;
  };
  // The nodes that read slots refer to, each once, as the first node-table entry of its name.
  // `placeOfPosition` is scratch of one entry per node-table position, all -1 before and after;
  // `result` is filled anew, keeping what it has allocated.
  static void CollectSkinNodes(const SmallVector<StSkinBlock>& blocks, const CGameCloth& document,
                               std::vector<std::int32_t>& placeOfPosition,
                               StCollectedNodes& result);
  // `vertexOut` is scratch for one vertex's slots.
  static void WriteSkinInfluences(StEncodedTag& tag, const SmallVector<StSkinBlock>& blocks,
                                  const StCollectedNodes& collected,
                                  std::vector<std::uint8_t>& vertexOut);

 private:
  void WriteSkinCalc(StEncodedTag& tag);
  void WriteSkin(StEncodedTag& tag);
  // The version-2 form: the node list and the slots as they are held.
  void WriteSkinAsHeld(StEncodedTag& tag);
  // Scratch that every skin tag reuses: a file of many small skins allocates nothing per tag.
  std::vector<std::int32_t> placeOfPosition_;
  StCollectedNodes collected_;
  std::vector<std::uint8_t> vertexOut_;
  FirstEqual firstEqual_;  // of the skin calculation's vectors
  // Every skin or skin-calc tag of a mesh writes the same bytes, built once per mesh.
  CPayloadCache skinPayloads_;
  CPayloadCache skinCalcPayloads_;
};
