#include "writer/cloth_writer.h"

#include "document/cloth_document.h"
#include "platform/platform.h"
#include "writer/cloth_encoder.h"

Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console) {
  Payload output;
  CClothEncoder encoder(std::move(document), output, console);
  encoder.CreateSubEncoders();
  encoder.EncodeDocument();
  return output;
}

bool CClothWriter::Write(CConsole& console) {
  output = EncodeClothFile(document, console);
  if (!platform::WriteFileAtomically(outputPath, output)) {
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
