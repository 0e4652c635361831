#pragma once

#include "encoding/output_sink.h"
#include "json/json_source.h"
#include "json/json_writer.h"

// The JSON form of a file (docs/json-format.md), described from its version-2 document.

namespace qvrjson {

// The JSON form as a walk of events (json_writer.h): every value in the document's order, each
// list with its length and a way to describe each entry. The text writer is one consumer; the
// diff and other front ends (a binding that makes its own values and arrays) take the same walk.
// The objects' members come from their mappings (json_mapping.h), which also say each list
// entry's fields by name and scalar kind.

// Describes the whole document to `out`, in the order the form gives.
void DescribeDocument(const CJsonSource& source, CJsonOut& out);
// One mesh's object, /meshes/N.
void DescribeMesh(const CJsonSource& source, std::size_t record, CJsonOut& out);
// The part of the JSON form that the tag at this offset of the source's version-2 image holds
// (CJsonSource::Image(); a version-1 file's converted bytes), as one object: {"strings": [...]}
// or {"nodes": [...]} for a table, {"tree": TAG} for a tag of values of its own (a String, a
// Copy_Node, a capsule), {"meshes": {SECTIONS}} with the sections of its mesh that a tag of its
// type writes, and {} for a tag with nothing of its own. False when no tag starts there.
bool DescribeTagAt(const CJsonSource& source, std::uint64_t offset, CJsonOut& out);

// Writes the document's JSON text into the sink, a megabyte or so at a time. The long lists'
// entries are written as text; `entriesAsText` false writes them value by value (the same text,
// more slowly: the tests compare the two).
void WriteJson(const CJsonSource& source, COutputSink& sink, bool entriesAsText = true);

}  // namespace qvrjson
