#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/tag.h"
#include "format/console.h"
#include "format/limits.h"
#include "platform/memory.h"

class CGameCloth;

// The file's bytes, read over whole without zeroing them first.
using FileImage = platform::UnsetBytes;

// Gives an image lent to a file back to its owner when it goes out of scope.
class CLentImage {
 public:
  CLentImage(FileImage& held, FileImage& owner) : held_(held), owner_(owner) {}
  ~CLentImage() { owner_ = std::move(held_); }
  CLentImage(const CLentImage&) = delete;
  CLentImage& operator=(const CLentImage&) = delete;

 private:
  FileImage& held_;
  FileImage& owner_;
};

// One input file: its path, its whole image and, once the image has passed the first-word test,
// the decoded document.
struct StClothFile {
  std::shared_ptr<CGameCloth> document;
  std::string path;
  FileImage fileImage;
  // The limits of this file's conversion, handed to the document.
  StLimits limits;

  // Tests and decodes `fileImage` (the caller reads the file: the platform layer reaches every
  // name the file system holds). Every failure leaves as an exception. A file read to be
  // converted keeps its bare leaves in runs.
  void LoadImage(CConsole& console, TreeReading reading = TreeReading::kEveryTag);
  // For inspecting a file: the same first-word test and header reading, no payload decoding. On
  // a failure the document keeps the tree as far as it was read.
  void LoadHeaders(CConsole& console);
  // Tests and decodes `fileImage` as version 2, whatever tags it holds, into records in the
  // version-2 form.
  void LoadVersion2(CConsole& console);
  void CreateDocument(CConsole& console, TreeReading reading = TreeReading::kEveryTag);

 private:
  void RequireRootType() const;
  void MakeDocument(CConsole& console);
};
