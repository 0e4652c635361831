#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/console.h"
#include "format/limits.h"

class CGameCloth;

// One input file: its path, its whole image and, once the image has passed the first-word test,
// the decoded document.
struct StClothFile {
  std::shared_ptr<CGameCloth> document;
  std::string path;
  std::vector<std::uint8_t> fileImage;
  // The limits of this file's conversion, handed to the document.
  StLimits limits;

  // Reads the file named by `path`, then decodes it as LoadImage does.
  void Load(CConsole& console);
  // Tests and decodes `fileImage`. Every failure leaves as an exception.
  void LoadImage(CConsole& console);
  void CreateDocument(CConsole& console);
};
