#include "document/cloth_file.h"

#include <stdexcept>

#include "document/cloth_document.h"

namespace {

constexpr const char* kInvalidFile = "Cannot load invalid QVR file.";

}  // namespace

void StClothFile::LoadImage(CConsole& console) {
  const bool rootTypeIsZero = fileImage.size() >= 4 && fileImage[0] == 0 && fileImage[1] == 0 &&
                              fileImage[2] == 0 && fileImage[3] == 0;
  if (!rootTypeIsZero) {
    throw std::runtime_error(kInvalidFile);
  }
  CreateDocument(console);
}

void StClothFile::CreateDocument(CConsole& console) {
  console.Out(Format("\t{QVR Log} Opening File: %s\n", path.c_str()));
  auto created = std::make_shared<CGameCloth>(fileImage, console, limits);
  created->CreateSubParsers();
  document = created;
  document->ParseTree();
}
