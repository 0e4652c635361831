/*
 * Turns a stream of value events into JSON text, either pretty and passed to a sink in pieces, or
 * compact and kept up to a limit. Both modes share one buffer and a stack of nesting levels, whose
 * innermost level decides the separator before the next value. Opening a container pushes a level
 * and closing pops it, so begin and end calls must pair up, and a key must be followed by its
 * value. Once compact text is cut, later output is dropped but the levels are still tracked.
 */
#include "json/json_writer.h"

#include <charconv>

#include "json/json_values.h"

namespace qvrjson {

namespace {

// Pretty text is handed to the sink once this much has gathered.
constexpr std::size_t kSpillBytes = 1u << 20;
// A list of at most this many scalars stands on one line.
constexpr std::uint64_t kScalarsOnOneLine = 16;
constexpr std::uint32_t kIndentStep = 2;

}  // namespace

void WriteText(CJsonOut& out, std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    out.String(bytes);
    return;
  }
  out.BeginInlineObject();
  out.Key("bytes");
  out.String(BytesAsCharacters(bytes));
  out.EndObject();
}

CJsonTextWriter::CJsonTextWriter(COutputSink& sink, bool entriesAsText)
    : sink_(&sink), entriesAsText_(entriesAsText) {
  // Spilling happens only between values, so the text can pass the threshold by the last one
  // written; the extra room absorbs a small overshoot without reallocating.
  text_.reserve(kSpillBytes + 4096);
  // The root level stands for the document itself and stays at the bottom of the stack, so
  // BeforeValue and Open can read back() even for the outermost value.
  levels_.push_back(StLevel{false, true, false, 0, 0});
}

CJsonTextWriter::CJsonTextWriter(std::size_t limit) : limit_(limit) {
  levels_.push_back(StLevel{false, true, false, 0, 0});
}

CJsonTextWriter::~CJsonTextWriter() = default;

void CJsonTextWriter::Reset() {
  text_.clear();
  cut_ = false;
  levels_.resize(1);
  levels_.front() = StLevel{false, true, false, 0, 0};
}

void CJsonTextWriter::CutPastLimit() {
  // The limit counts bytes, and the mark is added beyond it. With limit 4, "abcé" takes 5 bytes
  // and byte 4 is a continuation byte, so the end moves back to 3 and the result is "abc…".
  if (text_.size() > limit_) {
    std::size_t end = limit_;
    while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0u) == 0x80u) {
      --end;  // not inside a character
    }
    text_.resize(end);
    text_ += "…";
    cut_ = true;
  }
}

void CJsonTextWriter::Spill() {
  sink_->Append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text_.data()),
                                              text_.size()));
  text_.clear();
}

namespace {

// A line break and the indentation of a line of a level, after a comma where one separates it
// from the value before, in one piece.
void AppendLineBreak(std::string& text, std::uint32_t indent, bool comma = false) {
  static const std::string kBreaks = ",\n" + std::string(256, ' ');
  const std::size_t from = comma ? 0 : 1;
  // Indents up to 256 come from the prepared string in one append: indent 4 without a comma starts
  // at 1 and takes 5 characters, the line break and four spaces.
  if (indent < kBreaks.size() - 1) {
    text.append(kBreaks.data() + from, indent + 2 - from);
  } else {
    text.append(kBreaks.data() + from, 2 - from);
    text.append(indent, ' ');
  }
}

}  // namespace

void CJsonTextWriter::BeforeValue() {
  StLevel& level = levels_.back();
  // The key has already written the separator and cleared `first`, so its value follows directly
  // on the same line.
  if (level.afterKey) {
    level.afterKey = false;
    return;
  }
  if (sink_ != nullptr) {
    if (text_.size() >= kSpillBytes) {
      Spill();
    }
    if (level.multiline) {
      AppendLineBreak(text_, level.indent, !level.first);
    } else if (!level.first) {
      text_.append(", ", 2);
    }
  } else if (!level.first) {
    Append(", ");
  }
  level.first = false;
}

void CJsonTextWriter::Open(char bracket, bool multiline) {
  BeforeValue();
  // A multiline level's lines are indented one step deeper than the line it opens on, which is
  // the innermost multiline level's.
  const std::uint32_t lineIndent = levels_.back().lineIndent;
  const std::uint32_t indent = multiline ? lineIndent + kIndentStep : lineIndent;
  levels_.push_back(StLevel{multiline, true, false, indent, indent});
  Append(std::string_view(&bracket, 1));
}

void CJsonTextWriter::Close(char bracket) {
  const StLevel closed = levels_.back();
  levels_.pop_back();
  // An empty container closes right behind its opening bracket, as {} or [].
  if (closed.multiline && !closed.first && sink_ != nullptr) {
    AppendLineBreak(text_, closed.indent - kIndentStep);
  }
  Append(std::string_view(&bracket, 1));
}

void CJsonTextWriter::BeginObject() {
  Open('{', true);
}

void CJsonTextWriter::BeginInlineObject() {
  Open('{', false);
}

void CJsonTextWriter::Key(std::string_view key) {
  BeforeValue();
  // The key itself is not measured against the limit here; the Append after it makes the cut.
  if (!cut_) {
    AppendJsonString(text_, key);
  }
  Append(": ");
  levels_.back().afterKey = true;
}

void CJsonTextWriter::EndObject() {
  Close('}');
}

void CJsonTextWriter::BeginTuple() {
  Open('[', false);
}

void CJsonTextWriter::EndTuple() {
  Close(']');
}

void CJsonTextWriter::Null() {
  BeforeValue();
  Append("null");
}

void CJsonTextWriter::Bool(bool value) {
  BeforeValue();
  Append(value ? "true" : "false");
}

void CJsonTextWriter::Signed(std::int64_t value) {
  BeforeValue();
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  Append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

void CJsonTextWriter::Unsigned(std::uint64_t value) {
  BeforeValue();
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  Append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

void CJsonTextWriter::Float(F32Bits bits) {
  BeforeValue();
  char number[kF32TextRoom];
  Append(std::string_view(number, FormatF32(bits, number)));
}

void CJsonTextWriter::String(std::string_view utf8) {
  BeforeValue();
  if (sink_ != nullptr) {
    AppendJsonString(text_, utf8);
  } else if (!cut_) {
    AppendJsonString(text_, utf8);
    CutPastLimit();
  }
}

void CJsonTextWriter::Raw(std::string_view json) {
  BeforeValue();
  Append(json);
}

void CJsonTextWriter::List(std::uint64_t count, ListOf kind, const Entry& entry) {
  // Sixteen scalars stay on one line and seventeen take a line each; for other entries the
  // threshold is 0, so only an empty list stays inline.
  const bool multiline = count > (kind == ListOf::kScalars ? kScalarsOnOneLine : 0);
  Open('[', multiline);
  for (std::uint64_t i = 0; i < count && !cut_; ++i) {
    entry(*this, i);
  }
  Close(']');
}

void CJsonTextWriter::Entries(std::uint64_t count, ListOf kind, const Entry& entry,
                              const EntryText& text) {
  // Compact writers always go this way, as their flag stays false, so the loop below needs no
  // check for a cut.
  if (!entriesAsText_) {
    List(count, kind, entry);
    return;
  }
  const bool multiline = count > (kind == ListOf::kScalars ? kScalarsOnOneLine : 0);
  Open('[', multiline);
  // What BeforeValue writes before the first entry and before each after it, given to the
  // entries' text to write with them.
  std::string first;
  std::string next = ", ";
  if (multiline) {
    AppendLineBreak(first, levels_.back().indent);
    next.clear();
    AppendLineBreak(next, levels_.back().indent, true);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (text_.size() >= kSpillBytes) {
      Spill();
    }
    text(text_, i, i == 0 ? first : next);
  }
  // The entries' text bypassed BeforeValue, so the level is told here whether anything was
  // written; Close needs it to put the bracket on its own line.
  levels_.back().first = count == 0;
  Close(']');
}

void CJsonTextWriter::Finish() {
  if (sink_ == nullptr) {
    return;
  }
  text_.push_back('\n');
  sink_->Append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text_.data()),
                                              text_.size()));
  text_.clear();
}

}  // namespace qvrjson
