/*
 * Finds where two documents' JSON forms differ by having each describe itself into a tree of kept
 * values and then walking both trees together. Scalars, objects and tuples are held as they were
 * described, while a list keeps its length and a callback, so its entries are made during the
 * walk, after DescribeDocument has returned. What those callbacks read must therefore stay alive
 * and unchanged until the comparison ends. The differences gather in one vector in the order of
 * the walk, each side already rendered as bounded text, and a separate function turns them into
 * lines.
 */
#include "json/json_diff.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "json/json_dump.h"
#include "json/json_values.h"
#include "json/json_writer.h"

namespace qvrjson {

namespace {

// A value as it was described, kept: scalars as their JSON text, lists as their length and the
// way to describe each entry, which is called only for the entries compared.
struct StKept {
  enum class Kind : std::uint8_t { kScalar, kObject, kTuple, kList };
  Kind kind = Kind::kScalar;
  std::string text;
  // An object's members: their keys, and their values in `elements`. A tuple's values.
  std::vector<std::string> keys;
  std::vector<StKept> elements;
  // Set for lists alone, together with the two fields below; an object or tuple has the size of
  // `elements`.
  std::uint64_t count = 0;
  CJsonOut::ListOf listOf = CJsonOut::ListOf::kEntries;
  CJsonOut::Entry entry;
};

// Builds the tree from the stream of events: `open_` is the path of containers not yet ended, and
// each value goes into the innermost one, or into `root_` when none is open. Take moves the tree
// out, so it comes after the last event.
class CKeeper final : public CJsonOut {
 public:
  StKept Take() { return std::move(root_); }

  void BeginObject() override { Begin(StKept::Kind::kObject); }
  void BeginInlineObject() override { Begin(StKept::Kind::kObject); }
  // Held until the value that follows claims it in Place.
  void Key(std::string_view key) override { key_ = key; }
  void EndObject() override { open_.pop_back(); }
  void BeginTuple() override { Begin(StKept::Kind::kTuple); }
  void EndTuple() override { open_.pop_back(); }
  void Null() override { Scalar("null"); }
  void Bool(bool value) override { Scalar(value ? "true" : "false"); }
  void Signed(std::int64_t value) override { Number(value); }
  void Unsigned(std::uint64_t value) override { Number(value); }
  void Float(F32Bits bits) override {
    char text[kF32TextRoom];
    Scalar(std::string(text, FormatF32(bits, text)));
  }
  // Kept in its JSON form, so that the string "1" and the number 1 have different texts, and
  // Replay can write it back raw.
  void String(std::string_view utf8) override {
    std::string text;
    AppendJsonString(text, utf8);
    Scalar(std::move(text));
  }
  void Raw(std::string_view json) override { Scalar(std::string(json)); }
  // Stores the callback without running it, so a long list costs no more here than a short one.
  void List(std::uint64_t count, ListOf kind, const Entry& entry) override {
    StKept& value = Place();
    value.kind = StKept::Kind::kList;
    value.count = count;
    value.listOf = kind;
    value.entry = entry;
  }

 private:
  // Where the next value goes. Only the innermost open value grows, so the pointers to the
  // open ones stay valid.
  StKept& Place() {
    if (open_.empty()) {
      return root_;
    }
    StKept& parent = *open_.back();
    // Key and element are added in the same call, which keeps keys[i] the name of elements[i].
    // Tuple values have no key.
    if (parent.kind == StKept::Kind::kObject) {
      parent.keys.push_back(std::move(key_));
    }
    return parent.elements.emplace_back();
  }
  void Begin(StKept::Kind kind) {
    StKept& value = Place();
    value.kind = kind;
    open_.push_back(&value);
  }
  void Scalar(std::string text) {
    StKept& value = Place();
    value.kind = StKept::Kind::kScalar;
    value.text = std::move(text);
  }
  template <typename Integer>
  void Number(Integer value) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters. to_chars writes
    // no terminator, so the length comes from the returned pointer.
    char text[24];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    Scalar(std::string(text, static_cast<std::size_t>(written.ptr - text)));
  }

  StKept root_;
  std::vector<StKept*> open_;
  std::string key_;
};

// Makes one entry as a tree of its own; a list inside the entry again stays a callback.
StKept KeepEntry(const StKept& list, std::uint64_t index) {
  CKeeper keeper;
  list.entry(keeper, index);
  return keeper.Take();
}

// Writes a kept value into a writer, its lists entry by entry.
void Replay(const StKept& value, CJsonTextWriter& out) {
  switch (value.kind) {
    case StKept::Kind::kScalar:
      // The text is already JSON, so it must not be quoted or escaped a second time.
      out.Raw(value.text);
      return;
    case StKept::Kind::kObject:
      out.BeginInlineObject();
      for (std::size_t i = 0; i < value.keys.size(); ++i) {
        out.Key(value.keys[i]);
        Replay(value.elements[i], out);
      }
      out.EndObject();
      return;
    case StKept::Kind::kTuple:
      out.BeginTuple();
      for (const StKept& element : value.elements) {
        Replay(element, out);
      }
      out.EndTuple();
      return;
    case StKept::Kind::kList:
      out.List(value.count, value.listOf, value.entry);
      return;
  }
}

// The first member with this key, or null. The pointer leads into `object`, which must outlive its
// use.
const StKept* MemberOf(const StKept& object, const std::string& key) {
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == key) {
      return &object.elements[i];
    }
  }
  return nullptr;
}

// Entries whose text is no longer than this are compared by their text.
constexpr std::size_t kComparedAsText = 4096;

class CDiff {
 public:
  explicit CDiff(std::size_t valueLength) : valueLength_(valueLength) {}

  // Whether the values differ; with `report`, every difference is added, else the first ends
  // the comparison.
  bool Compare(const StKept& a, const StKept& b, const std::string& pointer, bool report);

  std::vector<StDifference> Take() { return std::move(found_); }

 private:
  void Add(const std::string& pointer, const StKept* a, const StKept* b);
  void Render(const StKept& value, std::optional<std::string>& text, bool& cut);

  // The entries of two arrays: `entryOf(side, i, kept)` gives entry i of side 0 or 1, kept in
  // `kept` when it must be made.
  template <typename EntryOf, typename SameText>
  bool CompareEntries(const std::string& pointer, std::uint64_t countA, std::uint64_t countB,
                      EntryOf entryOf, SameText sameText, bool report);

  std::size_t valueLength_;
  std::vector<StDifference> found_;
};

void CDiff::Render(const StKept& value, std::optional<std::string>& text, bool& cut) {
  CJsonTextWriter writer(valueLength_);
  Replay(value, writer);
  text = writer.Text();
  cut = writer.Cut();
}

// A null side is a missing value: its text stays empty, which DifferencesText prints as "(none)".
void CDiff::Add(const std::string& pointer, const StKept* a, const StKept* b) {
  StDifference difference;
  difference.pointer = pointer;
  if (a != nullptr) {
    Render(*a, difference.a, difference.aCut);
  }
  if (b != nullptr) {
    Render(*b, difference.b, difference.bCut);
  }
  found_.push_back(std::move(difference));
}

// `sameText(i)` answers first: true skips the entry, false settles that it differs, and no answer
// leaves it to Compare. Differing entries are then reported up to kShownPerArray and counted
// beyond it.
template <typename EntryOf, typename SameText>
bool CDiff::CompareEntries(const std::string& pointer, std::uint64_t countA, std::uint64_t countB,
                           EntryOf entryOf, SameText sameText, bool report) {
  std::uint64_t shown = 0;
  std::uint64_t more = 0;
  const std::uint64_t common = std::min(countA, countB);
  const std::uint64_t longest = std::max(countA, countB);
  for (std::uint64_t i = 0; i < longest; ++i) {
    StKept keptA;
    StKept keptB;
    if (i < common) {
      const std::optional<bool> same = sameText(i);
      if (same.value_or(false)) {
        continue;
      }
      const StKept& a = entryOf(0, i, keptA);
      const StKept& b = entryOf(1, i, keptB);
      // Runs without reporting, because whether the entry is to be shown or merely counted is
      // decided below.
      if (!same.has_value() && !Compare(a, b, pointer, false)) {
        continue;  // too long to compare as text, and equal
      }
      if (!report) {
        return true;
      }
      // With 12 differing entries, the first 10 are reported in detail and `more` ends at 2. An
      // entry counts once here, however many differences are found inside it.
      if (shown < kShownPerArray) {
        Compare(a, b, pointer + "/" + std::to_string(i), true);
        ++shown;
      } else {
        ++more;
      }
      continue;
    }
    if (!report) {
      return true;
    }
    // Past the shorter array, one side has no entry. With 3 entries against 5, entries 3 and 4 are
    // added with `a` missing. Entries over the limit are counted without being made.
    if (shown < kShownPerArray) {
      const StKept& present = entryOf(i < countA ? 0 : 1, i, keptA);
      Add(pointer + "/" + std::to_string(i), i < countA ? &present : nullptr,
          i < countA ? nullptr : &present);
      ++shown;
    } else {
      ++more;
    }
  }
  if (more != 0) {
    StDifference summary;
    summary.pointer = pointer;
    summary.more = more;
    found_.push_back(std::move(summary));
  }
  return shown + more != 0;
}

// Values of different kinds are reported whole, with no descent into either. Otherwise the result
// is true on a difference, and the entries added carry the pointer of the innermost place that
// differs.
bool CDiff::Compare(const StKept& a, const StKept& b, const std::string& pointer, bool report) {
  if (a.kind != b.kind) {
    if (report) {
      Add(pointer, &a, &b);
    }
    return true;
  }
  switch (a.kind) {
    case StKept::Kind::kScalar:
      if (a.text == b.text) {
        return false;
      }
      if (report) {
        Add(pointer, &a, &b);
      }
      return true;
    case StKept::Kind::kObject: {
      bool differs = false;
      for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const std::string& key = a.keys[i];
        const StKept& member = a.elements[i];
        const StKept* other = MemberOf(b, key);
        // When both sides have the member, the nested Compare has already added what differs, so
        // only a missing member is added below.
        if (other != nullptr &&
            !Compare(member, *other, pointer + "/" + PointerToken(key), report)) {
          continue;
        }
        if (!report) {
          return true;
        }
        if (other == nullptr) {
          Add(pointer + "/" + PointerToken(key), &member, nullptr);
        }
        differs = true;
      }
      // The first pass went through a's members, so this one looks just for keys that b alone has.
      for (std::size_t i = 0; i < b.keys.size(); ++i) {
        if (MemberOf(a, b.keys[i]) == nullptr) {
          if (!report) {
            return true;
          }
          Add(pointer + "/" + PointerToken(b.keys[i]), nullptr, &b.elements[i]);
          differs = true;
        }
      }
      return differs;
    }
    // Both sides are already in memory, so the elements are returned directly, and the empty
    // answer sends each pair through Compare.
    case StKept::Kind::kTuple:
      return CompareEntries(
          pointer, a.elements.size(), b.elements.size(),
          [&](int side, std::uint64_t i, StKept&) -> const StKept& {
            return (side == 0 ? a : b).elements[static_cast<std::size_t>(i)];
          },
          [](std::uint64_t) { return std::optional<bool>(); }, report);
    case StKept::Kind::kList: {
      // The two writers are reused for every entry, hence the Reset before each.
      CJsonTextWriter textA(kComparedAsText);
      CJsonTextWriter textB(kComparedAsText);
      return CompareEntries(
          pointer, a.count, b.count,
          [&](int side, std::uint64_t i, StKept& kept) -> const StKept& {
            kept = KeepEntry(side == 0 ? a : b, i);
            return kept;
          },
          [&](std::uint64_t i) -> std::optional<bool> {
            textA.Reset();
            a.entry(textA, i);
            textB.Reset();
            b.entry(textB, i);
            // A cut text shows only the beginning of its entry, so equal texts would prove
            // nothing; the entries are then kept and compared as trees.
            if (textA.Cut() || textB.Cut()) {
              return std::nullopt;
            }
            return textA.Text() == textB.Text();
          },
          report);
    }
  }
  return false;
}

StKept KeepDocument(const CJsonSource& source) {
  CKeeper keeper;
  DescribeDocument(source, keeper);
  return keeper.Take();
}

}  // namespace

std::vector<StDifference> Differences(const CJsonSource& a, const CJsonSource& b,
                                      std::size_t valueLength) {
  const StKept keptA = KeepDocument(a);
  const StKept keptB = KeepDocument(b);
  CDiff diff(valueLength);
  // The empty pointer stands for the whole document; each level below appends "/" and a key or
  // index.
  diff.Compare(keptA, keptB, "", true);
  return diff.Take();
}

std::string Thousands(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // for 12000, at i = 2 three are left, giving 12,000. The test on i keeps 123 from starting
    // with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      grouped.push_back(',');
    }
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string DifferencesText(const std::vector<StDifference>& differences) {
  std::string text;
  for (const StDifference& difference : differences) {
    const std::string place = difference.pointer.empty() ? "/" : difference.pointer;
    // A nonzero `more` marks a summary, which has no values to print.
    if (difference.more != 0) {
      text += "… and " + Thousands(difference.more) + " more in " + place + "\n";
      continue;
    }
    text += place + ": " + difference.a.value_or("(none)") + " -> " +
            difference.b.value_or("(none)") + "\n";
  }
  return text;
}

}  // namespace qvrjson
