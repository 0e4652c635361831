/*
 * Builds the lines of a JSON Lines report, each over one text writer. Constructing a CJsonLine
 * opens the object, the caller adds members in order, and Take closes it and returns the line.
 * Numbers, nulls and nested values go straight to the writer that Out returns, so each must follow
 * its key. WriteNotes writes its own keys, while WriteFailure writes just a value and needs a key
 * before it.
 */
#include "tool/json_lines.h"

#include <cstddef>
#include <limits>

#include "format/tag_types.h"

CJsonLine::CJsonLine() : writer_(std::numeric_limits<std::size_t>::max()) {
  writer_.BeginInlineObject();
}

CJsonLine& CJsonLine::Key(std::string_view key) {
  writer_.Key(key);
  return *this;
}

CJsonLine& CJsonLine::Text(std::string_view text) {
  qvrjson::WriteText(writer_, text);
  return *this;
}

// Ends the outermost object, so nested ones must be closed first and nothing may be added
// afterwards.
std::string CJsonLine::Take() {
  writer_.EndObject();
  return writer_.Text() + "\n";
}

// Takes the bare writer and not a line, so that the list callbacks below can pass the one they are
// given.
void WriteTypeName(qvrjson::CJsonOut& out, std::uint32_t eType) {
  if (eType < kTagTypes.size()) {
    out.String(TagName(eType));
  } else {
    out.Null();
  }
}

void WriteFailure(CJsonLine& line, const std::optional<StReason>& failure) {
  qvrjson::CJsonOut& out = line.Out();
  if (!failure.has_value()) {
    out.Null();
    return;
  }
  out.BeginInlineObject();
  line.Key("reason").Text(failure->what);
  line.Key("offset");
  if (failure->offset.has_value()) {
    out.Unsigned(*failure->offset);
  } else {
    out.Null();
  }
  line.Key("type");
  if (failure->tagType.has_value()) {
    out.Unsigned(*failure->tagType);
  } else {
    out.Null();
  }
  // A null name has two causes: beside a null type no tag type is known, beside a number the type
  // lies outside the table.
  line.Key("name");
  if (failure->tagType.has_value()) {
    WriteTypeName(out, *failure->tagType);
  } else {
    out.Null();
  }
  out.EndObject();
}

void WriteNotes(CJsonLine& line, const StConversionNotes* notes) {
  qvrjson::CJsonOut& out = line.Out();
  line.Key("notCarriedOver");
  if (notes == nullptr) {
    out.Null();
  } else {
    // Notes with no entries still give a list; null is kept for notes that are missing altogether.
    out.List(notes->notCarriedOver.size(), qvrjson::CJsonOut::ListOf::kEntries,
             [notes](qvrjson::CJsonOut& each, std::uint64_t i) {
               const StNotCarriedOver& group = notes->notCarriedOver[static_cast<std::size_t>(i)];
               each.BeginInlineObject();
               each.Key("type");
               each.Unsigned(group.eType);
               each.Key("name");
               WriteTypeName(each, group.eType);
               each.Key("count");
               each.Unsigned(group.count);
               each.Key("firstOffset");
               each.Unsigned(group.firstOffset);
               each.EndObject();
             });
  }
  line.Key("readsPastEnd");
  if (notes == nullptr) {
    out.Null();
  } else {
    out.List(notes->readsPastEnd.size(), qvrjson::CJsonOut::ListOf::kEntries,
             [notes](qvrjson::CJsonOut& each, std::uint64_t i) {
               const StReadPastEnd& read = notes->readsPastEnd[static_cast<std::size_t>(i)];
               each.BeginInlineObject();
               each.Key("offset");
               each.Unsigned(read.offset);
               each.Key("type");
               each.Unsigned(read.eType);
               each.Key("name");
               WriteTypeName(each, read.eType);
               each.Key("bytes");
               each.Unsigned(read.bytes);
               each.EndObject();
             });
  }
}

// Members keep the order given: {"files", 3} then {"failed", 1} puts files before failed inside
// `summary`.
std::string SummaryLine(std::initializer_list<std::pair<std::string_view, std::uint64_t>> counts) {
  CJsonLine line;
  line.Key("summary");
  qvrjson::CJsonOut& out = line.Out();
  out.BeginInlineObject();
  for (const auto& [key, count] : counts) {
    out.Key(key);
    out.Unsigned(count);
  }
  out.EndObject();
  return line.Take();
}
