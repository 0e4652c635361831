#pragma once

#include "encoding/output_sink.h"
#include "json/json_source.h"
#include "json/json_writer.h"

// The JSON form of a file (docs/json-format.md), described from its version-2 document.

namespace qvrjson {

// Describes the whole document to `out`, in the order the form gives.
void DescribeDocument(const CJsonSource& source, CJsonOut& out);

// Writes the document's JSON text into the sink, a megabyte or so at a time. The long lists'
// entries are written as text; `entriesAsText` false writes them value by value (the same text,
// more slowly: the tests compare the two).
void WriteJson(const CJsonSource& source, COutputSink& sink, bool entriesAsText = true);

}  // namespace qvrjson
