#pragma once

#include <string>

// The JSON Schema (draft 2020-12) of the JSON form, generated from the form's mappings
// (json_mapping.h): docs/qvr.schema.json is this text (tools/make_schema writes it, and the test
// suite checks that it is current). It is as strict as the build wherever a schema can say it:
// types, the range of each integer's width, the range of a float, the strings of the floats
// that are no numbers, required members, no unknown members, the members of each tag type,
// enumerations of tag names and constraint kinds, list entries' shapes. What it cannot say (a
// count that must match a list, a name that must be in a table, the sections a mesh's tags
// write) the build checks at the end: docs/json-format.md lists those checks.

namespace qvrjson {

// The schema's text, indented by two spaces, with a line end.
std::string SchemaText();

}  // namespace qvrjson
