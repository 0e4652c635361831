#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

#include "encoding/output_sink.h"
#include "json/json_source.h"

// Where the Python module meets the JSON form (docs/json-format.md), and only here: the document
// as Python values, taken from the dump's description of it; the members that `load(arrays=True)`
// gives as numpy arrays, found in the form's mappings with their entries' fields; and a Python
// document handed to the form's builder of events.

namespace qvrpy {

namespace py = pybind11;

// A scalar of an array member's entries, as numpy holds it.
struct StArrayField {
  std::string_view name;    // empty for a list of plain values or a row of one type
  std::string_view format;  // numpy's type: "<u2", "<u4", "<i4", "<f4"
  std::uint32_t width;      // bytes
};

enum class EArrayShape : std::uint8_t {
  kValues,      // one value an entry: a 1-D array
  kRows,        // entries of one type: an (N, fields) array
  kRecords,     // entries of mixed types: a structured array with a named field each
  kInfluences,  // a skin's influences: {"node": int32 (N, slots), "weight": float32 (N, slots)}
};

// A member of the document given as an array: where it lies (member names, "*" for any entry of
// a list), its shape and its fields.
struct StArrayMember {
  std::vector<std::string_view> path;
  EArrayShape shape;
  std::vector<StArrayField> fields;
};

// Every member that `arrays=True` gives as an array, in the order of the form.
const std::vector<StArrayMember>& ArrayMembers();
// The member at the path, or none.
const StArrayMember* ArrayMemberAt(std::span<const std::string_view> path);

// The document's values as Python values: member for member what json.loads gives for the dump's
// text, floats as Python floats (of the shortest decimal's value), or with the array members as
// numpy arrays. Needs the GIL.
py::object DocumentValues(const qvrjson::CJsonSource& source, bool arrays);

// A Python document built into its version-2 document, not yet encoded: the document views
// the bytes of the arrays kept beside it, which must outlive its encoding.
struct StBuiltValues {
  std::unique_ptr<qvrjson::CQuietConsole> console;  // the document's, which it outlives
  std::shared_ptr<CGameCloth> document;
  std::vector<py::object> kept;
  std::vector<std::vector<std::uint8_t>> rows;  // lists of numbers made rows, viewed the same way
  std::uint64_t expectedBytes = 0;  // about the bytes the file takes
};

// Builds the version-2 document a Python document describes, the document handed to the
// form's builder of events: value by value, and each array of a list whole where the builder
// takes it so (its bytes then viewed, not copied). Fails with qvrjson::CJsonError where the
// form refuses a value, or CValueError where a value has no JSON form. Needs the GIL, and
// gives it back while it takes arrays and completes the document.
StBuiltValues BuildFromValues(py::handle document);

// Why a Python value has no JSON form: where, and what was found there.
class CValueError : public std::runtime_error {
 public:
  CValueError(std::string pointerValue, const std::string& what)
      : std::runtime_error(what), pointer(std::move(pointerValue)) {}
  std::string pointer;
};

}  // namespace qvrpy
