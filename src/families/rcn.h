#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CCursor;
class CGameCloth;
class COutputStream;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// RCN vertex groups and their weighted references.

class CRcnParser {
 public:
  CRcnParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseRcn(StSimMesh& mesh);
  void ParseRcnSubObj(StSimMesh& mesh);

  CCursor& cursor;
  CGameCloth& document;
};

class CRcnEncoder {
 public:
  CRcnEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeRcn(StEncodedTag& tag);
  void EncodeRcnSubObj(StEncodedTag& tag);

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
};
