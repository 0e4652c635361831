/*
 * Checks a file image held in memory and builds its document. The first four bytes must be zero
 * before a document is made; then either the tree is parsed, or the headers are read, with
 * version-2 payloads decoded after them on request.
 */
#include "document/cloth_file.h"

#include <stdexcept>

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/visible_text.h"

namespace {

constexpr const char* kInvalidFile = "Cannot load invalid QVR file.";

}  // namespace

void StClothFile::LoadImage(CConsole& console) {
  RequireRootType();
  CreateDocument(console);
}

void StClothFile::LoadHeaders(CConsole& console) {
  RequireRootType();
  MakeDocument(console);
  document->ReadHeaders();
}

void StClothFile::LoadVersion2(CConsole& console) {
  LoadHeaders(console);
  document->DecodeVersion2Payloads();
}

void StClothFile::RequireRootType() const {
  // The size is tested first, so a shorter image is rejected without being indexed.
  const bool rootTypeIsZero = fileImage.size() >= 4 && fileImage[0] == 0 && fileImage[1] == 0 &&
                              fileImage[2] == 0 && fileImage[3] == 0;
  if (!rootTypeIsZero) {
    throw CFormatError(kInvalidFile, CFormatError::Kind::kNotClothFile);
  }
}

void StClothFile::CreateDocument(CConsole& console) {
  MakeDocument(console);
  document->ParseTree();
}

void StClothFile::MakeDocument(CConsole& console) {
  console.Out(Format("\t{QVR Log} Opening File: %s\n", VisibleText(path).c_str()));
  auto created = std::make_shared<CGameCloth>(fileImage, console, limits);
  created->CreateSubParsers();
  // Set before any tag is read, so a failed read leaves the partly filled document reachable.
  document = created;
}
