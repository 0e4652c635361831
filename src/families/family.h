#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CCursor;
class CGameCloth;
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
  CFamilyEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
