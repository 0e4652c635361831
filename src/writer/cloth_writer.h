#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoding/payload.h"
#include "format/console.h"

class CGameCloth;

// Encodes a decoded document as a whole version-2 file image, in memory, within the limits the
// document was loaded with. Exceptions of the encoders (a checked access out of range, an
// output too large) pass through.
Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console);

// One write of one output file.
class CClothWriter {
 public:
  CClothWriter(std::string outputPathValue, std::shared_ptr<CGameCloth> documentRef)
      : outputPath(std::move(outputPathValue)), document(std::move(documentRef)) {}

  // Encodes the document, then replaces the output file in one step: a temporary file beside it
  // is written completely and renamed over it. False, after the writer's line, when the file
  // could not be written; nothing is left behind then.
  bool Write(CConsole& console);

  std::string outputPath;
  Payload output;
  std::shared_ptr<CGameCloth> document;
};

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console);
