/*
 * Runs one encoder per call, creating its sub-encoders before the document is encoded. The two
 * wrappers differ in the stream they supply: one finishes it into the sink, the other takes its
 * bytes from memory.
 */
#include "writer/document_encoding.h"

#include "document/cloth_document.h"
#include "writer/cloth_encoder.h"

void EncodeClothStream(std::shared_ptr<CGameCloth> document, COutputStream& output,
                       CConsole& console) {
  CClothEncoder encoder(std::move(document), output, console);
  encoder.CreateSubEncoders();
  encoder.EncodeDocument();
}

void EncodeClothToSink(std::shared_ptr<CGameCloth> document, COutputSink& sink, CConsole& console) {
  COutputStream output(sink);
  EncodeClothStream(std::move(document), output, console);
  output.Finish();
}

Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console) {
  COutputStream output;
  EncodeClothStream(std::move(document), output, console);
  return output.TakeBytes();
}
