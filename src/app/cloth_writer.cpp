#include "app/cloth_writer.h"

#include "document/cloth_document.h"
#include "writer/document_encoding.h"

bool CClothWriter::Write(CConsole& console) {
  // A file that cannot be created is still encoded to the end, into nothing: an encoding
  // failure must be reported as such, and before the writer's line.
  platform::CAtomicFile file(outputPath);
  CAtomicFileSink sink(file);
  EncodeClothToSink(document, sink, console);
  if (!file.Commit()) {
    console.Out("\t{QVR Log} Cannot access QVR file");
    return false;
  }
  return true;
}

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console) {
  CClothWriter writer(outputPath, std::move(document));
  return writer.Write(console);
}
