#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "encoding/payload_cache.h"
#include "families/family.h"

class CNameIndex;
struct StSkinVertex;

// Skin vectors and node influences of a simulation mesh.

class CSkinParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseSkin(StSimMesh& mesh);
  void ParseSkinCalc(StSimMesh& mesh);
  void ParseSkinPaste(StSimMesh& mesh);
};

class CSkinEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeSkin(StEncodedTag& tag);
  void EncodeSkinCalc(StEncodedTag& tag);
  void EncodeSkinPaste(StEncodedTag& tag);

  struct StCollectedNodes {
    // Node-table positions, each the first entry of its name, in the order slots name them.
    std::vector<std::int32_t> nodes;
    // The position in `nodes` of each collected node-table position.
    std::unordered_map<std::int32_t, std::int32_t> positionOf;
    std::int32_t maximum = 0;  // the largest influence count
  };
  // The nodes that read slots refer to, each once, as the first node-table entry of its name.
  static StCollectedNodes CollectSkinNodes(const std::vector<StSkinVertex>& vertices,
                                           const CNameIndex& nodeTableIndex);
  static void WriteSkinInfluences(StEncodedTag& tag, const std::vector<StSkinVertex>& vertices,
                                  const StCollectedNodes& collected,
                                  const CNameIndex& nodeTableIndex);

 private:
  // Every skin or skin-calc tag of a mesh writes the same bytes, built once per mesh.
  CPayloadCache<StSimMesh> skinPayloads_;
  CPayloadCache<StSimMesh> skinCalcPayloads_;
};
