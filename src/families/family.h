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

// What every family's parser works with: the document's shared cursor and the document.
class CFamilyParser {
 public:
  CFamilyParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  CCursor& cursor;
  CGameCloth& document;
};

// What every family's encoder works with: the file's output and the document, shared.
class CFamilyEncoder {
 public:
  CFamilyEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
};
