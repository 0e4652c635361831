#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/values.h"

class CCursor;
class CGameCloth;
class CNameIndex;
struct StEncodedTag;
struct StSimMesh;

// Skin vectors and node influences of a simulation mesh.

// A finished payload kept for tags that all write the same bytes.
struct StCachedPayload {
  std::vector<std::uint8_t> payload;
  std::uint32_t sSize = 16;
};

struct StSkinVertex {
  std::int32_t influenceCount = 0;
  std::vector<std::int32_t> influenceIndices;  // filled by link-target decoding only
  // Views of the names in the document's node table, which is complete before any skin is read
  // and never changes afterwards: a long name used by many slots is held once.
  std::vector<std::string_view> nodeNames;
  std::vector<F32Bits> weights;
};

class CSkinParser {
 public:
  CSkinParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseSkin(StSimMesh& mesh);
  void ParseSkinCalc(StSimMesh& mesh);
  void ParseSkinPaste(StSimMesh& mesh);

  CCursor& cursor;
  CGameCloth& document;
};

class CSkinEncoder {
 public:
  CSkinEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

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

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;

 private:
  // Every skin or skin-calc tag of a mesh writes the same bytes, built once per mesh.
  std::unordered_map<const StSimMesh*, StCachedPayload> skinPayloads_;
  std::unordered_map<const StSimMesh*, StCachedPayload> skinCalcPayloads_;
};
