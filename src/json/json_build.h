#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "document/cloth_document.h"
#include "encoding/output_sink.h"
#include "format/console.h"
#include "format/limits.h"

// The build: a document of the JSON form (docs/json-format.md) read through nlohmann-json's SAX
// interface, or given as events by another producer (CJsonEventBuilder), straight into the
// records and the tree of a version-2 document, which the encoder writes as the file it
// describes. Each object is read by its mapping (json_mapping.h): members found by name in key
// tables made from the declaration, values placed by its accessors, required members checked.

namespace qvrjson {

// Why a JSON document does not describe a file: where, and what was expected there. A syntax
// error has the line and column (from 1) of the place the reader stopped at; every other error
// the JSON Pointer (RFC 6901) of the value, or of the object that lacks a member.
class CJsonError : public std::runtime_error {
 public:
  CJsonError(std::string pointerValue, const std::string& what)
      : std::runtime_error(what), pointer(std::move(pointerValue)) {}
  CJsonError(std::uint64_t lineValue, std::uint64_t columnValue, const std::string& what)
      : std::runtime_error(what), line(lineValue), column(columnValue) {}

  std::string pointer;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;

  // "line 3, column 7: ..." or "/meshes/0/skin/vectorsA/17/2: ...".
  std::string Text() const;
};

// JSON text that comes in pieces, as a file read while it is built: each Read fills up to the
// whole buffer and says how much it filled, 0 at the end of the text. A failure to read leaves as
// an exception.
class CJsonTextSource {
 public:
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // The size of the whole text, as far as it is known ahead.
  virtual std::uint64_t Size() const = 0;

 protected:
  CJsonTextSource() = default;
  ~CJsonTextSource() = default;
  CJsonTextSource(const CJsonTextSource&) = default;
  CJsonTextSource& operator=(const CJsonTextSource&) = default;
};

// How much of a source's text the build holds at once.
inline constexpr std::size_t kJsonWindowBytes = std::size_t{4} << 20;

// The document the JSON text describes, in the version-2 form. Its console must outlive it.
// Fails with CJsonError. The plain entries of long lists are read straight from the text, and
// the rest by nlohmann-json's reader; `readListsDirectly` false has the reader read them all
// (the same document, more slowly: the tests compare the two).
std::shared_ptr<CGameCloth> BuildDocument(std::span<const std::uint8_t> json, CConsole& console,
                                          const StLimits& limits = {},
                                          bool readListsDirectly = true);
// The same, the text read from the source a window at a time.
std::shared_ptr<CGameCloth> BuildDocument(CJsonTextSource& json, CConsole& console,
                                          const StLimits& limits = {},
                                          bool readListsDirectly = true,
                                          std::size_t windowBytes = kJsonWindowBytes);

// A scalar of the rows in which a producer gives a whole list (a binding's arrays): its kind,
// its width in bytes (1, 2, 4 or 8) and where it lies in a row, little-endian.
struct StRowField {
  enum class EKind : std::uint8_t { kSigned, kUnsigned, kFloat };
  EKind kind;
  std::uint8_t width;
  std::uint32_t offset;
};

// A document of the JSON form given as events in the document's order, as a reader of JSON text
// hands them over, by another producer than a text (a binding that builds a file from its own
// values). The builder is the one the text's build runs, with the same key tables and checks: a
// value the form refuses throws CJsonError with its JSON Pointer.
class CJsonEventBuilder {
 public:
  // The console must outlive the document.
  explicit CJsonEventBuilder(CConsole& console, const StLimits& limits = {});
  ~CJsonEventBuilder();
  CJsonEventBuilder(const CJsonEventBuilder&) = delete;
  CJsonEventBuilder& operator=(const CJsonEventBuilder&) = delete;

  void Null();
  void Bool(bool value);
  void Signed(std::int64_t value);
  void Unsigned(std::uint64_t value);
  // A number by its JSON text ("0.1", "-0.0", "1e-07", "4.0"): a float keeps its bits through
  // the shortest text of them, and an integral number stands for its integer.
  void Number(std::string_view text);
  // A float's bits, as the form writes them (a number, or "NaN:0x...").
  void Float(std::uint32_t bits);
  // Valid UTF-8; a text that is not is given as the object {"bytes": ...}.
  void String(std::string_view utf8);
  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  // A list of entries of a form given whole, where the document has one (a mesh's vertex
  // lists, links, forces, an RCN group's values or [group, weight] entries): `count` rows of `rowBytes` each, an entry's values at its fields'
  // places in the row, the fields in the form's order; `entryArrays` whether each entry is an
  // array of its values (false: the entry is its one value). The same document as the list
  // given value by value, with the same checks. False, with nothing taken, where the place
  // holds no such list, or where the values would not all be taken as they are (one out of its
  // field's range, a float of 64 bits, an integer for a float, names): the producer then gives
  // the list value by value, and the builder takes it or says what is wrong where it always
  // does. `lasting`: the rows stay as they are until the document is encoded, so that rows
  // laid out as the entries of the file are viewed rather than copied.
  bool Rows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
            std::span<const StRowField> fields, bool entryArrays, bool lasting);
  // Whether the value at this place is a list that Rows may take (a list of entries of a form,
  // an RCN group), so that a producer packs rows only where they may be taken.
  bool TakesRows() const;
  // An RCN block's groups given whole (its "groups" or "weightGroups" at this place): each
  // group's size, as the file holds it in a byte, and the entries of all the groups back to
  // back as `count` rows, as Rows takes a list's entries. The same document as each group given
  // as the list of its entries, with the same checks. False, with nothing taken, where the
  // place holds no such groups, the sizes do not add up to `count`, or the rows would not all
  // be taken as they are (as for Rows): the producer then gives the groups value by value.
  bool Groups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows, std::uint64_t count,
              std::size_t rowBytes, std::span<const StRowField> fields, bool entryArrays);
  // A skin's influences given whole: for each of `vertices` vertices, `slots` nodes (places in
  // the skin's node list, -1 for none) and beside them as many weights' bits; the same as each
  // vertex's [node, weight] pairs of the nodes that are not -1, in order. False, with nothing
  // taken, as for Rows.
  bool Influences(const std::int32_t* nodes, const std::uint32_t* weights, std::uint64_t vertices,
                  std::uint64_t slots);

  // The bytes that the lists taken whole (Rows, Groups, Influences) take as the file's entries:
  // with a few for each other value, about the size of the file.
  std::uint64_t TakenEntryBytes() const;

  // The document, once the last value is given. Fails with CJsonError.
  std::shared_ptr<CGameCloth> Finish();

 private:
  struct StImpl;
  std::unique_ptr<StImpl> impl_;
};

// Builds the document and encodes it into the sink. Fails with CJsonError, or with the
// encoder's failures (an output beyond what the format's sizes can say).
void BuildToSink(std::span<const std::uint8_t> json, COutputSink& sink,
                 const StLimits& limits = {});
void BuildToSink(CJsonTextSource& json, COutputSink& sink, const StLimits& limits = {});

}  // namespace qvrjson
