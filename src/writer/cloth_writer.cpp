#include "writer/cloth_writer.h"

#include "document/cloth_document.h"
#include "platform/platform.h"
#include "writer/cloth_encoder.h"

void EncodeClothStream(std::shared_ptr<CGameCloth> document, COutputStream& output,
                       CConsole& console) {
  CClothEncoder encoder(std::move(document), output, console);
  encoder.CreateSubEncoders();
  encoder.EncodeDocument();
}

Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console) {
  COutputStream output;
  EncodeClothStream(std::move(document), output, console);
  return output.TakeBytes();
}

bool CClothWriter::Write(CConsole& console) {
  // A file that cannot be created is still encoded to the end, into nothing: an encoding
  // failure must be reported as such, and before the writer's line.
  platform::CAtomicFile file(outputPath);
  {
    COutputStream output(file);
    EncodeClothStream(document, output, console);
    output.Finish();
  }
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
