#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoding/payload.h"
#include "format/console.h"

class CGameCloth;

// Encodes a decoded document into the stream, within the limits the document was loaded with.
// Exceptions of the encoders (a checked access out of range, an output too large) pass through.
void EncodeClothStream(std::shared_ptr<CGameCloth> document, COutputStream& output,
                       CConsole& console);
// The same, as a whole version-2 file image in memory.
Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console);

// One write of one output file.
class CClothWriter {
 public:
  CClothWriter(std::string outputPathValue, std::shared_ptr<CGameCloth> documentRef)
      : outputPath(std::move(outputPathValue)), document(std::move(documentRef)) {}

  // Encodes the document into a temporary file beside the output, chunk by chunk as the tags are
  // encoded, and renames it over the output once it is complete and synced. False, after the
  // writer's line, when the file could not be written; an exception of the encoders leaves the
  // same way. Either way nothing is left behind.
  bool Write(CConsole& console);

  std::string outputPath;
  std::shared_ptr<CGameCloth> document;
};

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console);
