#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/carried_over.h"
#include "core/reason.h"
#include "json/json_writer.h"

// The reports that scripts read (--json of check, convert and a diff of folders): one JSON object
// a line (JSON Lines), written by the JSON form's own writer. Every text is escaped as the form
// escapes it, so that no control byte of a file's name reaches a terminal, and a text that is not
// UTF-8 (a Linux file name may be any bytes) is the form's {"bytes": ...}, which keeps them all.

// One object on one line: its members in turn, each a Key and then its value.
class CJsonLine {
 public:
  CJsonLine();
  qvrjson::CJsonOut& Out() { return writer_; }
  CJsonLine& Key(std::string_view key);
  // A text from a file or a folder (a path, a reason that quotes one) by the form's text rule.
  CJsonLine& Text(std::string_view text);
  // The object's text, with its line end.
  std::string Take();

 private:
  qvrjson::CJsonTextWriter writer_;
};

// A tag type's name in the tag-name table ("" for its unnamed entries), null outside it.
void WriteTypeName(qvrjson::CJsonOut& out, std::uint32_t eType);

// Null, or {"reason", "offset", "type", "name"}: what was wrong and, where one is to blame, the
// offset, type and type name of the tag it lies in (null where they are not known).
void WriteFailure(CJsonLine& line, const std::optional<StReason>& failure);

// The notes of a converted file as two members: "notCarriedOver", one {"type", "name", "count",
// "firstOffset"} per type of the tags written bare, and "readsPastEnd", one {"offset", "type",
// "name", "bytes"} per tag whose decoding read past its end; both null for a file that does not
// convert.
void WriteNotes(CJsonLine& line, const StConversionNotes* notes);

// The last line of a report: {"summary": {"files": N, COUNT: N, ...}}.
std::string SummaryLine(std::initializer_list<std::pair<std::string_view, std::uint64_t>> counts);
