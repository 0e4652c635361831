#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/output_sink.h"
#include "format/values.h"

// The JSON form of a file is described once, as the events of its values in order, to a
// CJsonOut. The text writer turns them into the document; the diff keeps them and compares two
// documents list by list. A list comes with its length and a way to describe each entry, so
// that a writer may walk it at once or keep it for later: what that way captures must outlive
// the description (the document and its records, never a local).

namespace qvrjson {

class CJsonOut {
 public:
  using Entry = std::function<void(CJsonOut& out, std::uint64_t index)>;
  // Appends `before` (the separator and line break that go before the entry) and entry i's JSON
  // text, on one line, as its Entry would write it: in one piece, which costs a text writer much
  // less than a piece for each.
  using EntryText =
      std::function<void(std::string& text, std::uint64_t index, std::string_view before)>;
  enum class ListOf : std::uint8_t {
    kScalars,  // numbers or texts: on one line when they are few
    kEntries,  // arrays or objects: one a line
  };

  // An object whose members each take a line.
  virtual void BeginObject() = 0;
  // An object on one line, but for a list among its members (a tag and its children).
  virtual void BeginInlineObject() = 0;
  virtual void Key(std::string_view key) = 0;
  virtual void EndObject() = 0;
  // An array on one line: an entry, a vector, a tuple of values.
  virtual void BeginTuple() = 0;
  virtual void EndTuple() = 0;
  virtual void Null() = 0;
  virtual void Bool(bool value) = 0;
  virtual void Signed(std::int64_t value) = 0;
  virtual void Unsigned(std::uint64_t value) = 0;
  virtual void Float(F32Bits bits) = 0;
  // A JSON string of valid UTF-8 (texts of a file go through WriteText, which decides).
  virtual void String(std::string_view utf8) = 0;
  // A value already written as JSON text (one written once and repeated many times).
  virtual void Raw(std::string_view json) = 0;
  virtual void List(std::uint64_t count, ListOf kind, const Entry& entry) = 0;
  // A list whose entries may also be taken as text, which is much cheaper for a writer of text
  // than each value in turn (a file's lists hold millions of entries). Others describe each.
  virtual void Entries(std::uint64_t count, ListOf kind, const Entry& entry,
                       const EntryText& /*text*/) {
    List(count, kind, entry);
  }
  // Writes entries [first, first + count) of a list as rows of fixed-width values into `out`,
  // back to back; false when one of them has no such row.
  using Rows = std::function<bool(std::uint64_t first, std::uint64_t count, std::uint8_t* out)>;
  // A list whose entries are also at hand as rows, for a consumer that takes a list whole (a
  // binding's arrays). An entry list's row is its form's fields packed in the form's order; a
  // skin vertex's is, for each of the skin's slots per vertex, a place in its node list (i32,
  // -1 for none) and a weight's bits (u32): its influences in order, then none. Others describe
  // each entry.
  virtual void RowEntries(std::uint64_t count, ListOf kind, const Entry& entry,
                          const EntryText& text, const Rows& /*rows*/) {
    Entries(count, kind, entry, text);
  }
  // A list of groups, each a list of entries of a form (an RCN block's groups), whose entries
  // are also at hand as the groups' sizes and the rows of all their entries back to back (each
  // its form's fields packed in the form's order), for a consumer that takes the groups whole.
  // Others describe each group.
  virtual void GroupedEntries(std::uint64_t count, ListOf kind, const Entry& entry,
                              const EntryText& text, std::span<const std::uint8_t> /*sizes*/,
                              const Rows& /*rows*/) {
    Entries(count, kind, entry, text);
  }

 protected:
  CJsonOut() = default;
  ~CJsonOut() = default;
  CJsonOut(const CJsonOut&) = default;
  CJsonOut& operator=(const CJsonOut&) = default;
};

// A text of the file by the text rule (json_values.h): a string, or {"bytes": ...}.
void WriteText(CJsonOut& out, std::string_view bytes);

// Writes the events as JSON text: indented by two spaces a level, or all on one line (compact).
// Pretty text goes to a sink in pieces of about a megabyte; compact text is kept, and can be
// held to a length, past which it is cut and marked as cut.
class CJsonTextWriter final : public CJsonOut {
 public:
  // Pretty, into the sink; `entriesAsText` false describes every entry value by value (the
  // tests compare the two).
  explicit CJsonTextWriter(COutputSink& sink, bool entriesAsText = true);
  // Compact, kept; cut past `limit` characters.
  explicit CJsonTextWriter(std::size_t limit);
  ~CJsonTextWriter();
  CJsonTextWriter(const CJsonTextWriter&) = delete;
  CJsonTextWriter& operator=(const CJsonTextWriter&) = delete;

  void BeginObject() override;
  void BeginInlineObject() override;
  void Key(std::string_view key) override;
  void EndObject() override;
  void BeginTuple() override;
  void EndTuple() override;
  void Null() override;
  void Bool(bool value) override;
  void Signed(std::int64_t value) override;
  void Unsigned(std::uint64_t value) override;
  void Float(F32Bits bits) override;
  void String(std::string_view utf8) override;
  void List(std::uint64_t count, ListOf kind, const Entry& entry) override;
  void Entries(std::uint64_t count, ListOf kind, const Entry& entry,
               const EntryText& text) override;
  void Raw(std::string_view json) override;

  // Ends the document (a line end) and hands the rest to the sink.
  void Finish();
  // The compact text, and whether it was cut.
  const std::string& Text() const { return text_; }
  bool Cut() const { return cut_; }
  // Compact: starts anew, keeping the room it took.
  void Reset();

 private:
  struct StLevel {
    bool multiline;
    bool first = true;
    bool afterKey = false;
    std::uint32_t indent;      // of the level's own lines, when multiline
    std::uint32_t lineIndent;  // of the line its values stand on
  };

  // Before a value: the separator and, in a multiline level, the line break and indentation.
  void BeforeValue();
  void Open(char bracket, bool multiline);
  void Close(char bracket);
  void Append(std::string_view text) {
    if (sink_ != nullptr) {
      text_.append(text);  // handed to the sink between values
    } else if (!cut_) {
      text_.append(text);
      CutPastLimit();
    }
  }
  // Pretty: hands the text to the sink. Compact: cuts the text past its limit.
  void Spill();
  void CutPastLimit();

  COutputSink* sink_ = nullptr;
  bool entriesAsText_ = false;
  std::size_t limit_ = 0;  // compact only
  bool cut_ = false;
  std::string text_;
  std::vector<StLevel> levels_;
};

}  // namespace qvrjson
