#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/cloth_file.h"
#include "encoding/output_sink.h"
#include "format/limits.h"
#include "json/json_source.h"

// What the web page makes of the JSON form: a file's JSON (a version-1 file as its conversion
// holds it), the version-2 file a JSON document describes, each into a sink as it is written,
// and the differences between two files' JSON forms. Nothing here opens a file or writes to a
// stream.

struct StPageJson {
  bool written = false;
  std::string outputName;  // the download's name
  // Why nothing was written, worded as qvr words it: where (a JSON Pointer, or a line and column
  // for a syntax error) and what was expected there, or the reason a file does not read.
  std::optional<std::string> reason;
  std::optional<std::string> pointer;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
};

// The names of the downloads: "cape.qvr" dumps to "cape.json", and "cape.json" builds
// "cape.qvr"; a name without the extension gets the other appended.
std::string JsonNameFor(const std::string& fileName);
std::string BuiltNameFor(const std::string& fileName);

// The file's JSON form into the sink. The image is taken over. Never throws for what the file
// holds; a file that fails leaves nothing in the sink.
StPageJson DumpForPage(const std::string& fileName, FileImage image, COutputSink& sink,
                       const StLimits& limits = {});
// The version-2 file the JSON text describes, into the sink. Never throws for what the text
// holds; a text that fails may leave part of an output in the sink (the page keeps none of it).
StPageJson BuildForPage(const std::string& fileName, const FileImage& json, COutputSink& sink,
                        const StLimits& limits = {});

// One difference as `qvr diff` prints it: its line, and the JSON Pointer it names (for the
// summary of an array's further differences, the array's).
struct StPageDifference {
  std::string pointer;
  std::string line;  // without its line end
  bool summary = false;
};

struct StPageDiff {
  // Why the files could not be compared: "NAME: REASON" of the first that does not read.
  std::optional<std::string> failure;
  std::vector<StPageDifference> differences;  // in document order; none when the files are equal
};

// The differences between the JSON forms of two files (either version; a version-1 file as its
// conversion), as `qvr diff A B` lists them. The images are taken over.
StPageDiff DiffForPage(const std::string& nameA, FileImage a, const std::string& nameB, FileImage b,
                       const StLimits& limits = {});

// The part of a file's JSON form that a tag holds, as the page shows it beside the tag's bytes.
struct StPageTagJson {
  bool found = false;       // a tag starts at the offset
  std::uint64_t bytes = 0;  // the text's length, whole
  bool cut = false;         // the sink got its first `limitBytes` alone
};

// The part of the JSON form that the tag at `offset` of the source's version-2 image holds, as qvr
// dump writes it, into the sink: its first `limitBytes` bytes (a skin's part may be as large as
// the file).
StPageTagJson TagJsonForPage(const qvrjson::CJsonSource& source, std::uint64_t offset,
                             COutputSink& sink, std::uint64_t limitBytes);
