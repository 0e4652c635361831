#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/values.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StNode;
struct StSimMesh;

// Skin vectors and node influences of a simulation mesh.

struct StSkinVertex {
  std::int32_t influenceCount = 0;
  std::vector<std::int32_t> influenceIndices;  // filled by link-target decoding only
  std::vector<std::string> nodeNames;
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

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
