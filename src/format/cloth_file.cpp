/*
 * Reads a cloth file whole into fileImage, checks that its first word is zero and builds the
 * document from it. Load fills the image itself; LoadImage and LoadHeaders need it filled
 * beforehand, and differ in parsing the whole tree or reading the headers.
 */
#include "format/cloth_file.h"

#include <fstream>
#include <stdexcept>

#include "document/cloth_document.h"
#include "format/checked.h"

namespace {

constexpr const char* kInvalidFile = "Cannot load invalid QVR file.";

}  // namespace

void StClothFile::Load(CConsole& console) {
  std::ifstream input(path, std::ios::binary | std::ios::ate);
  if (!input) {
    throw std::runtime_error(kInvalidFile);
  }
  // The stream was opened at its end, so this position is the file's size; tellg gives -1 on
  // failure.
  const std::streamoff length = input.tellg();
  if (length < 0) {
    throw std::runtime_error(kInvalidFile);
  }
  input.seekg(0);
  fileImage.resize(static_cast<std::size_t>(length));
  input.read(reinterpret_cast<char*>(fileImage.data()), length);
  // A read that yields less than the file's length fails the file rather than decoding a stub.
  if (input.gcount() != length) {
    throw std::runtime_error(kInvalidFile);
  }
  input.close();
  LoadImage(console);
}

void StClothFile::LoadImage(CConsole& console) {
  RequireRootType();
  CreateDocument(console);
}

void StClothFile::LoadHeaders(CConsole& console) {
  RequireRootType();
  MakeDocument(console);
  document->ReadHeaders();
}

void StClothFile::RequireRootType() const {
  // The size test comes first, so an image under four bytes is rejected without being indexed.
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
  console.Out(Format("\t{QVR Log} Opening File: %s\n", path.c_str()));
  auto created = std::make_shared<CGameCloth>(fileImage, console);
  created->maxOutputBytes = maxOutputBytes;
  created->CreateSubParsers();
  // Assigned last, so a throw while the sub-parsers are created leaves the previous document in
  // place.
  document = created;
}
