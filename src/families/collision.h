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

// Collision shapes, collision vertex groups and the collision identifier table.

class CColParser {
 public:
  CColParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseCols();
  void ParseColPack();
  void ParseCapsule(StTag& tag, bool tapered);
  void ParseColVtx(StTag& tag, StSimMesh& mesh);
  void ParseColIdTable();

  CCursor& cursor;
  CGameCloth& document;
};

class CColEncoder {
 public:
  CColEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeCols(StEncodedTag& tag);
  void EncodeColPack(StEncodedTag& tag);
  void EncodeCapsule(StEncodedTag& tag, bool tapered);
  void EncodeColVtx(StEncodedTag& tag);
  void EncodeColIdTable(StEncodedTag& tag);
  void EncodeColIdInfo(StEncodedTag& tag);

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
};
