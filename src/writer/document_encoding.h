#pragma once

#include <memory>

#include "encoding/output_sink.h"
#include "encoding/payload.h"
#include "format/console.h"

class CGameCloth;

// Encodes a decoded document into the stream, within the limits the document was loaded with.
// Exceptions of the encoders (a checked access out of range, an output too large) pass through.
void EncodeClothStream(std::shared_ptr<CGameCloth> document, COutputStream& output,
                       CConsole& console);
// The same, into a sink chunk by chunk; the stream is finished when it returns.
void EncodeClothToSink(std::shared_ptr<CGameCloth> document, COutputSink& sink, CConsole& console);
// The same, as a whole version-2 file image in memory.
Payload EncodeClothFile(std::shared_ptr<CGameCloth> document, CConsole& console);
