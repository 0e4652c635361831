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
// interface, straight into the records and the tree of a version-2 document, which the encoder
// writes as the file it describes.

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

// Builds the document and encodes it into the sink. Fails with CJsonError, or with the
// encoder's failures (an output beyond what the format's sizes can say).
void BuildToSink(std::span<const std::uint8_t> json, COutputSink& sink,
                 const StLimits& limits = {});
void BuildToSink(CJsonTextSource& json, COutputSink& sink, const StLimits& limits = {});

}  // namespace qvrjson
