#pragma once

#include "encoding/output_sink.h"
#include "json/json_source.h"
#include "json/json_writer.h"

// The JSON form of a file (docs/json-format.md), described from its version-2 document.

namespace qvrjson {

// Describes the whole document to `out`, in the order the form gives.
void DescribeDocument(const CJsonSource& source, CJsonOut& out);

// Writes the document's JSON text into the sink, a megabyte or so at a time.
void WriteJson(const CJsonSource& source, COutputSink& sink);

}  // namespace qvrjson
