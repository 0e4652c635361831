#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "format/values.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StSimMesh;

// RCN vertex groups and their weighted references.

struct StRcnWeight {
  std::int32_t group = 0;
  F32Bits weight = 0;
};

class CRcnParser {
 public:
  CRcnParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseRcn(StSimMesh& mesh);
  void ParseRcnSubObj(StSimMesh& mesh);

  CCursor& cursor;
  CGameCloth& document;
};

class CRcnEncoder {
 public:
  CRcnEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeRcn(StEncodedTag& tag);
  void EncodeRcnSubObj(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
