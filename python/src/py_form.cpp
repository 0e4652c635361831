#include "py_form.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "format/tag_layouts.h"
#include "json/json_build.h"
#include "json/json_dump.h"
#include "json/json_form.h"
#include "json/json_mapping.h"
#include "json/json_values.h"
#include "json/json_writer.h"
#include "writer/document_encoding.h"

namespace qvrpy {

namespace {

using qvrjson::CJsonOut;
using qvrjson::EScalar;
using qvrjson::StEntryForm;
namespace key = qvrjson::key;

// ---- The array members -------------------------------------------------------------------------

// The member of groups as arrays that holds their sizes.
constexpr std::string_view kGroupSizesKey = "sizes";

StArrayField FieldOf(EScalar scalar, std::string_view name) {
  switch (scalar) {
    case EScalar::kU16:
      return {name, "<u2", 2};
    case EScalar::kU32:
      return {name, "<u4", 4};
    case EScalar::kI32:
    case EScalar::kNodeRef:
      return {name, "<i4", 4};
    case EScalar::kF32:
      return {name, "<f4", 4};
  }
  return {name, "<u4", 4};
}

// An entry form as an array: one value, a row of one type, or a record whose fields take the
// names the form gives them.
StArrayMember MemberOf(std::vector<std::string_view> path, const StEntryForm& entry) {
  StArrayMember member{std::move(path), EArrayShape::kValues, {}, EArrayShape::kValues, {}};
  bool oneType = true;
  for (std::uint32_t i = 0; i < entry.fieldCount; ++i) {
    oneType = oneType && entry.fields[i].scalar == entry.fields[0].scalar;
  }
  if (entry.Scalar()) {
    member.fields.push_back(FieldOf(entry.fields[0].scalar, ""));
  } else {
    member.shape = oneType ? EArrayShape::kRows : EArrayShape::kRecords;
    for (std::uint32_t i = 0; i < entry.fieldCount; ++i) {
      member.fields.push_back(FieldOf(entry.fields[i].scalar, oneType ? "" : entry.fields[i].name));
    }
  }
  return member;
}

// Groups of entries of a form as an object of two arrays, as the file holds them: each group's
// size (a byte), and the entries of all groups back to back, as a list of the form's entries
// would be (its plain values as "values", its records as "entries", as a force has them).
StArrayMember GroupsMemberOf(std::vector<std::string_view> path, const StEntryForm& entry) {
  static_assert(layout::rcn_sub_obj::kGroupSizes.entrySize == 1 &&
                layout::rcn_sub_obj::kWeightGroupSizes.entrySize == 1);
  StArrayMember entries = MemberOf({}, entry);
  if (entries.shape == EArrayShape::kRows) {
    // Entries of one type are records too: the array of the entries is one-dimensional.
    entries.shape = EArrayShape::kRecords;
    for (std::uint32_t i = 0; i < entry.fieldCount; ++i) {
      entries.fields[i].name = entry.fields[i].name;
    }
  }
  const bool values = entries.shape == EArrayShape::kValues;
  StArrayMember member{std::move(path), EArrayShape::kGroups,
                       {{kGroupSizesKey, "|u1", 1},
                        {values ? key::kValues : key::kEntries,
                         values ? entries.fields[0].format : std::string_view(), 0}},
                       entries.shape, std::move(entries.fields)};
  return member;
}

// Whether a form's entries hold names (a node's, by the name rule): such lists stay lists.
bool HoldsNames(const StEntryForm& entry) {
  for (std::uint32_t i = 0; i < entry.fieldCount; ++i) {
    if (entry.fields[i].scalar == EScalar::kNodeRef) {
      return true;
    }
  }
  return false;
}

// The array members below a mapping: its lists of entries that hold no names, a skin's
// influences, and those of the objects it holds, each kind of constraint by its name.
void CollectArrayMembers(qvrjson::EMapping id, const StEntryForm* kindForm,
                         std::vector<std::string_view>& path, std::vector<StArrayMember>& members) {
  using qvrjson::EValueKind;
  for (const qvrjson::StMember& member : qvrjson::MappingOf(id).members) {
    path.push_back(member.key);
    switch (member.kind) {
      case EValueKind::kEntries: {
        const StEntryForm* entry = member.form != nullptr ? member.form : kindForm;
        if (entry != nullptr && !HoldsNames(*entry)) {
          members.push_back(MemberOf(path, *entry));
        }
        break;
      }
      case EValueKind::kObject:
        CollectArrayMembers(member.object, nullptr, path, members);
        break;
      case EValueKind::kObjects:
        path.push_back("*");
        CollectArrayMembers(member.object, nullptr, path, members);
        path.pop_back();
        break;
      case EValueKind::kKinds:
        for (const StConstraintLayout& kind : kConstraintLayouts) {
          path.push_back(kind.name);
          CollectArrayMembers(member.object, &qvrjson::ConstraintEntryForm(kind.kind), path,
                              members);
          path.pop_back();
        }
        break;
      case EValueKind::kCodec:
        if (member.codec == qvrjson::ECodec::kInfluences) {
          // The node's place in the skin's node list, -1 for an empty slot, and the weight.
          members.push_back(
              StArrayMember{path, EArrayShape::kInfluences, {{"node", "<i4", 4}, {"weight", "<f4", 4}},
                            EArrayShape::kValues, {}});
        } else if (member.form != nullptr) {
          members.push_back(GroupsMemberOf(path, *member.form));
        }
        break;
      default:
        break;
    }
    path.pop_back();
  }
}

std::vector<StArrayMember> MakeArrayMembers() {
  std::vector<StArrayMember> members;
  std::vector<std::string_view> path;
  CollectArrayMembers(qvrjson::EMapping::kDocument, nullptr, path, members);
  return members;
}

bool PathMatches(std::span<const std::string_view> pattern, std::span<const std::string_view> path) {
  return std::equal(pattern.begin(), pattern.end(), path.begin(), path.end());
}

// ---- Values ------------------------------------------------------------------------------------

// A float as the Python value of its JSON form: the shortest decimal's value as a Python float,
// the values that are no numbers as their strings.
PyObject* FloatValue(F32Bits bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  if (!std::isfinite(value)) {
    char text[qvrjson::kF32TextRoom];
    const std::size_t length = qvrjson::FormatF32(bits, text);
    return PyUnicode_FromStringAndSize(text + 1, static_cast<Py_ssize_t>(length) - 2);
  }
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  double decimal = 0;
  std::from_chars(text, written.ptr, decimal);
  return PyFloat_FromDouble(decimal);
}

py::object Steal(PyObject* object) {
  if (object == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(object);
}

// The entries of groups as a member of their own (for their dtype).
StArrayMember EntriesOf(const StArrayMember& groups) {
  return StArrayMember{{}, groups.entryShape, groups.entryFields, EArrayShape::kValues, {}};
}

py::dtype DtypeOf(const StArrayMember& member) {
  if (member.shape != EArrayShape::kRecords) {
    return py::dtype(std::string(member.fields[0].format));
  }
  py::list fields;
  for (const StArrayField& field : member.fields) {
    fields.append(py::make_tuple(std::string(field.name), std::string(field.format)));
  }
  return py::dtype::from_args(fields);
}

// The document's events as Python values.
class CPythonValues final : public CJsonOut {
 public:
  explicit CPythonValues(bool arrays) : arrays_(arrays) {}

  py::object Take() { return std::move(root_); }

  void BeginObject() override { Open(Steal(PyDict_New()), true, false); }
  void BeginInlineObject() override { BeginObject(); }
  void Key(std::string_view name) override {
    StLevel& level = levels_.back();
    level.name = name;
    auto found = keys_.find(name);
    if (found == keys_.end()) {
      found = keys_.emplace(std::string(name), Steal(PyUnicode_FromStringAndSize(
                                      name.data(), static_cast<Py_ssize_t>(name.size()))))
                  .first;
    }
    level.key = found->second;
  }
  void EndObject() override { Close(); }
  // A tuple's values are gathered and made a list of their number when it ends: a list grown
  // by appends would hold room to spare (a pair, millions of them, room for four).
  void BeginTuple() override {
    Open(py::object(), false, false);
    levels_.back().gatheredFrom = gathered_.size();
  }
  void EndTuple() override { Close(); }
  void Null() override { Put(py::none()); }
  void Bool(bool value) override { Put(py::bool_(value)); }
  void Signed(std::int64_t value) override { Put(Steal(PyLong_FromLongLong(value))); }
  void Unsigned(std::uint64_t value) override { Put(Steal(PyLong_FromUnsignedLongLong(value))); }
  void Float(F32Bits bits) override {
    // Values repeat (weights, w, zeros): the last float of each of a few thousand bit patterns
    // is made once.
    StCachedFloat& cached = floats_[(bits * 2654435761u) >> (32 - kFloatCacheBits)];
    if (cached.value && cached.bits == bits) {
      Put(cached.value);
      return;
    }
    cached.bits = bits;
    cached.value = Steal(FloatValue(bits));
    Put(cached.value);
  }
  void String(std::string_view utf8) override {
    Put(Steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict")));
  }
  void Raw(std::string_view json) override {
    // A name the dump repeats as text it made once: read it once.
    auto found = raw_.find(json);
    if (found == raw_.end()) {
      // Kept for the life of the process: a static object would be released after Python ends.
      static PyObject* const loads =
          py::object(py::module_::import("json").attr("loads")).release().ptr();
      found = raw_.emplace(std::string(json),
                           py::reinterpret_borrow<py::object>(loads)(py::str(std::string(json))))
                  .first;
    }
    Put(found->second);
  }
  void List(std::uint64_t count, ListOf /*kind*/, const Entry& entry) override {
    Open(Steal(PyList_New(static_cast<Py_ssize_t>(count))), false, true);
    for (std::uint64_t i = 0; i < count; ++i) {
      entry(*this, i);
    }
    Close();
  }
  void RowEntries(std::uint64_t count, ListOf kind, const Entry& entry, const EntryText& /*text*/,
                  const Rows& rows) override {
    if (arrays_) {
      const std::vector<std::string_view> path = Path();
      if (const StArrayMember* member = ArrayMemberAt(path)) {
        if (py::object array = member->shape == EArrayShape::kInfluences
                                   ? Influences(count, rows)
                                   : Array(*member, count, rows)) {
          Put(std::move(array));
          return;
        }
      }
    }
    List(count, kind, entry);
  }
  void GroupedEntries(std::uint64_t count, ListOf kind, const Entry& entry,
                      const EntryText& /*text*/, std::span<const std::uint8_t> sizes,
                      const Rows& rows) override {
    if (arrays_) {
      const std::vector<std::string_view> path = Path();
      const StArrayMember* member = ArrayMemberAt(path);
      if (member != nullptr && member->shape == EArrayShape::kGroups && sizes.size() == count) {
        if (py::object groups = Groups(*member, sizes, rows)) {
          Put(std::move(groups));
          return;
        }
      }
    }
    List(count, kind, entry);
  }

 private:
  struct StLevel {
    py::object container;
    bool object;
    bool sized;              // a list made at its count, filled place by place
    py::object key;          // of an object: the member's key
    std::string_view name;   // the same, for the path
    Py_ssize_t next = 0;     // of a sized list: the next entry's place
    std::size_t gatheredFrom = 0;  // of a tuple: where its values begin in gathered_
  };

  void Open(py::object container, bool object, bool sized) {
    levels_.push_back(StLevel{std::move(container), object, sized, {}, {}, 0, 0});
  }
  void Close() {
    StLevel closed = std::move(levels_.back());
    levels_.pop_back();
    if (!closed.container) {  // a tuple
      const std::size_t count = gathered_.size() - closed.gatheredFrom;
      closed.container = Steal(PyList_New(static_cast<Py_ssize_t>(count)));
      for (std::size_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(closed.container.ptr(), static_cast<Py_ssize_t>(i),
                        gathered_[closed.gatheredFrom + i].release().ptr());
      }
      gathered_.resize(closed.gatheredFrom);
    }
    if (closed.sized && PyList_GET_SIZE(closed.container.ptr()) != closed.next) {
      throw std::logic_error("a list's entries do not match its count");
    }
    Put(std::move(closed.container));
  }
  void Put(py::object value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return;
    }
    StLevel& level = levels_.back();
    if (level.object) {
      if (PyDict_SetItem(level.container.ptr(), level.key.ptr(), value.ptr()) != 0) {
        throw py::error_already_set();
      }
      return;
    }
    if (!level.container) {
      gathered_.push_back(std::move(value));
      return;
    }
    PyObject* list = level.container.ptr();
    if (level.sized) {
      if (level.next >= PyList_GET_SIZE(list)) {
        throw std::logic_error("a list holds more entries than its count");
      }
      PyList_SET_ITEM(list, level.next++, value.release().ptr());
    } else if (PyList_Append(list, value.ptr()) != 0) {
      throw py::error_already_set();
    }
  }
  // Where the next value goes: the members' names, "*" for an entry of a list.
  std::vector<std::string_view> Path() const {
    std::vector<std::string_view> path;
    path.reserve(levels_.size());
    for (const StLevel& level : levels_) {
      path.push_back(level.object ? level.name : std::string_view("*"));
    }
    return path;
  }

  // The list's rows, written straight into the array with the GIL released.
  static py::object Array(const StArrayMember& member, std::uint64_t count, const Rows& rows) {
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count)};
    if (member.shape == EArrayShape::kRows) {
      shape.push_back(static_cast<py::ssize_t>(member.fields.size()));
    }
    py::array array(DtypeOf(member), shape);
    auto* data = static_cast<std::uint8_t*>(array.mutable_data());
    bool written = false;
    {
      const py::gil_scoped_release released;
      written = rows(0, count, data);
    }
    return written ? py::object(std::move(array)) : py::object();
  }

  // The skin's influences as two arrays, or none when a vertex is not in the written form
  // (the skin then keeps its lists).
  py::object Influences(std::uint64_t count, const Rows& rows) {
    const py::dict skin = py::reinterpret_borrow<py::dict>(levels_.back().container);
    const py::str slotsKey(std::string(key::kSlotsPerVertex));
    if (!skin.contains(slotsKey) || !skin.contains(std::string(key::kNodes))) {
      return {};
    }
    const auto slots = skin[slotsKey].cast<std::uint64_t>();
    if (slots > 0xFFFF) {
      return {};
    }
    const auto width = static_cast<std::size_t>(slots);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(width)};
    py::array_t<std::int32_t> nodes(shape);
    py::array_t<float> weights(shape);
    auto* nodeRows = reinterpret_cast<std::uint32_t*>(nodes.mutable_data());
    auto* weightRows = reinterpret_cast<std::uint32_t*>(weights.mutable_data());
    bool written = true;
    {
      const py::gil_scoped_release released;
      // A block of vertices at a time: each slot's place and weight side by side, then apart.
      constexpr std::uint64_t kBlock = 8192;
      std::vector<std::uint32_t> pairs(static_cast<std::size_t>(std::min(count, kBlock)) * width * 2);
      for (std::uint64_t done = 0; written && done < count; done += kBlock) {
        const std::uint64_t part = std::min(kBlock, count - done);
        written = rows(done, part, reinterpret_cast<std::uint8_t*>(pairs.data()));
        const std::size_t values = static_cast<std::size_t>(part) * width;
        const std::size_t at = static_cast<std::size_t>(done) * width;
        for (std::size_t i = 0; written && i < values; ++i) {
          nodeRows[at + i] = pairs[2 * i];
          weightRows[at + i] = pairs[2 * i + 1];
        }
      }
    }
    if (!written) {
      return {};
    }
    py::dict influences;
    influences["node"] = std::move(nodes);
    influences["weight"] = std::move(weights);
    return influences;
  }

  // Groups as their sizes and their entries back to back, or none when the entries do not
  // add up (the groups then stay lists).
  static py::object Groups(const StArrayMember& member, std::span<const std::uint8_t> sizes,
                           const Rows& rows) {
    std::uint64_t count = 0;
    for (const std::uint8_t size : sizes) {
      count += size;
    }
    py::array_t<std::uint8_t> sizeArray(static_cast<py::ssize_t>(sizes.size()));
    py::array entries(DtypeOf(EntriesOf(member)),
                      std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
    auto* entryBytes = static_cast<std::uint8_t*>(entries.mutable_data());
    bool written = false;
    {
      const py::gil_scoped_release released;
      if (!sizes.empty()) {
        std::memcpy(sizeArray.mutable_data(), sizes.data(), sizes.size());
      }
      written = rows(0, count, entryBytes);
    }
    if (!written) {
      return {};
    }
    py::dict groups;
    groups[py::str(std::string(member.fields[0].name))] = std::move(sizeArray);
    groups[py::str(std::string(member.fields[1].name))] = std::move(entries);
    return groups;
  }

  struct StCachedFloat {
    F32Bits bits = 0;
    py::object value;
  };
  static constexpr int kFloatCacheBits = 12;

  bool arrays_;
  std::vector<StCachedFloat> floats_ = std::vector<StCachedFloat>(std::size_t{1} << kFloatCacheBits);
  py::object root_;
  std::vector<StLevel> levels_;
  std::map<std::string, py::object, std::less<>> keys_;
  std::map<std::string, py::object, std::less<>> raw_;
  std::vector<py::object> gathered_;  // the values of the tuples open, in order
};

// ---- A Python document as JSON text ------------------------------------------------------------

constexpr int kMostDepth = 1024;

// A Python float as json.dumps writes it (its repr: the shortest digits that read back to it,
// in exponent form where the point would stand more than 16 places right or 4 left of them,
// else with ".0" when it is whole), the values that are no numbers as the form's strings.
void AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("\"NaN\"");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return;
  }
  // The shortest digits, as d.ddde+XX.
  char scientific[32];
  const std::to_chars_result written = std::to_chars(
      scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  std::string_view text(scientific, static_cast<std::size_t>(written.ptr - scientific));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text[0]);
  if (e > 1) {
    digits.append(text.substr(2, e - 2));
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
  if (text[e + 1] == '-') {
    exponent = -exponent;
  }
  const int point = exponent + 1;  // where the point stands after the first digits
  const int count = static_cast<int>(digits.size());
  if (point <= -4 || point > 16) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.append(exponent < 0 ? "e-" : "e+");
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) {
      out.push_back('0');
    }
    out.append(std::to_string(magnitude));
  } else if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= count) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - count), '0');
    out.append(".0");
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
}

// The bits of the float a Python float's decimal stands for, as json.dumps writes it and the
// build reads it; none beyond a float's range.
std::optional<F32Bits> FloatBitsOf(double value) {
  std::string text;
  AppendDouble(text, value);
  if (text.front() == '"') {
    return qvrjson::F32FromString(std::string_view(text).substr(1, text.size() - 2));
  }
  return qvrjson::F32FromNumberText(text);
}

}  // namespace

const std::vector<StArrayMember>& ArrayMembers() {
  static const std::vector<StArrayMember> members = MakeArrayMembers();
  return members;
}

const StArrayMember* ArrayMemberAt(std::span<const std::string_view> path) {
  for (const StArrayMember& member : ArrayMembers()) {
    if (PathMatches(member.path, path)) {
      return &member;
    }
  }
  return nullptr;
}

py::object DocumentValues(const qvrjson::CJsonSource& source, bool arrays) {
  // The collector would walk the growing document again and again while millions of lists are
  // made, none of which can be part of a cycle.
  const int collecting = PyGC_Disable();
  try {
    CPythonValues values(arrays);
    qvrjson::DescribeDocument(source, values);
    if (collecting != 0) {
      PyGC_Enable();
    }
    return values.Take();
  } catch (...) {
    if (collecting != 0) {
      PyGC_Enable();
    }
    throw;
  }
}

namespace {

// A Python document's values in the document's order, as a reader of JSON hands them over: what
// the walk below gives, and the build takes.
class CValueEvents {
 public:
  virtual void Null() = 0;
  virtual void Bool(bool value) = 0;
  virtual void Signed(std::int64_t value) = 0;
  virtual void Unsigned(std::uint64_t value) = 0;
  // An integer beyond 64 bits, by its decimal digits.
  virtual void Digits(std::string_view digits) = 0;
  // A Python float: its decimal as json.dumps writes it; nan and the infinities the form's strings.
  virtual void Double(double value) = 0;
  // A float32 by its bits.
  virtual void Float(std::uint32_t bits) = 0;
  virtual void String(std::string_view utf8) = 0;
  virtual void BeginObject() = 0;
  virtual void Key(std::string_view utf8) = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  // A whole list of entries, or a skin's influences, as rows (CJsonEventBuilder::Rows and
  // Influences): false where it is given value by value instead.
  virtual bool Rows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
                    std::span<const qvrjson::StRowField> fields, bool entryArrays,
                    bool lasting) = 0;
  // Whether the value to come may be given as rows.
  virtual bool TakesRows() const = 0;
  virtual bool Influences(const std::int32_t* nodes, const std::uint32_t* weights,
                          std::uint64_t vertices, std::uint64_t slots) = 0;
  // An RCN block's groups whole (CJsonEventBuilder::Groups).
  virtual bool Groups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows,
                      std::uint64_t count, std::size_t rowBytes,
                      std::span<const qvrjson::StRowField> fields, bool entryArrays) = 0;

 protected:
  CValueEvents() = default;
  ~CValueEvents() = default;
  CValueEvents(const CValueEvents&) = default;
  CValueEvents& operator=(const CValueEvents&) = default;
};

// The events handed to the form's builder of events, counting about what the file takes.
class CBuilderEvents final : public CValueEvents {
 public:
  explicit CBuilderEvents(qvrjson::CJsonEventBuilder& builder) : builder_(builder) {}

  // At least about the bytes of the file the events describe, so that its output is written
  // into room taken once: the lists given whole as the file's entries, and more than any
  // other value takes (a number a word, a text a tag of its own, an object a tag's header),
  // with a margin. Room the output does not fill is never touched, and costs no memory; an
  // output grown beyond its room is copied, and holds twice its size for a while.
  std::uint64_t ExpectedBytes() const {
    const std::uint64_t bytes =
        builder_.TakenEntryBytes() + 8 * values_ + textBytes_ + 32 * objects_;
    return bytes + bytes / 16 + (std::uint64_t{1} << 20);
  }

  void Null() override {
    ++values_;
    builder_.Null();
  }
  void Bool(bool value) override {
    ++values_;
    builder_.Bool(value);
  }
  void Signed(std::int64_t value) override {
    ++values_;
    builder_.Signed(value);
  }
  void Unsigned(std::uint64_t value) override {
    ++values_;
    builder_.Unsigned(value);
  }
  void Digits(std::string_view digits) override {
    ++values_;
    builder_.Number(digits);
  }
  void Double(double value) override {
    ++values_;
    // As json.dumps writes it: the build reads that decimal, as qvr build would.
    text_.clear();
    AppendDouble(text_, value);
    if (text_.front() == '"') {
      builder_.String(std::string_view(text_).substr(1, text_.size() - 2));
    } else {
      builder_.Number(text_);
    }
  }
  void Float(std::uint32_t bits) override {
    ++values_;
    builder_.Float(bits);
  }
  void String(std::string_view utf8) override {
    textBytes_ += 64 + utf8.size();
    builder_.String(utf8);
  }
  void BeginObject() override {
    ++objects_;
    builder_.BeginObject();
  }
  void Key(std::string_view utf8) override { builder_.Key(utf8); }
  void EndObject() override { builder_.EndObject(); }
  void BeginArray() override { builder_.BeginArray(); }
  void EndArray() override { builder_.EndArray(); }
  // Lasting rows are arrays or rows that the walk keeps until the document is encoded.
  bool Rows(const std::uint8_t* rows, std::uint64_t count, std::size_t rowBytes,
            std::span<const qvrjson::StRowField> fields, bool entryArrays, bool lasting) override {
    return builder_.Rows(rows, count, rowBytes, fields, entryArrays, lasting);
  }
  bool TakesRows() const override { return builder_.TakesRows(); }
  bool Influences(const std::int32_t* nodes, const std::uint32_t* weights, std::uint64_t vertices,
                  std::uint64_t slots) override {
    return builder_.Influences(nodes, weights, vertices, slots);
  }
  bool Groups(std::span<const std::uint8_t> sizes, const std::uint8_t* rows, std::uint64_t count,
              std::size_t rowBytes, std::span<const qvrjson::StRowField> fields,
              bool entryArrays) override {
    return builder_.Groups(sizes, rows, count, rowBytes, fields, entryArrays);
  }

 private:
  qvrjson::CJsonEventBuilder& builder_;
  std::string text_;
  std::uint64_t values_ = 0;
  std::uint64_t textBytes_ = 0;
  std::uint64_t objects_ = 0;
};

}  // namespace

// RCN groups given as arrays (their pointer, the member of their entries and their sizes): the
// build names a failure in them by the place of a group and of an entry in it.
struct StGivenGroups {
  std::string pointer;
  std::string entriesKey;
  std::vector<std::uint8_t> sizes;
};

// A pointer the build names in groups given as lists of lists, as the place in the arrays given:
// a group as its size, an entry of a group as its place among all the entries.
std::string GivenPointer(const std::string& pointer, const std::vector<StGivenGroups>& given) {
  for (const StGivenGroups& groups : given) {
    if (pointer.size() <= groups.pointer.size() || pointer.compare(0, groups.pointer.size(), groups.pointer) != 0 ||
        pointer[groups.pointer.size()] != '/') {
      continue;
    }
    // "/G", then "/E" and what follows it.
    const std::string_view rest = std::string_view(pointer).substr(groups.pointer.size() + 1);
    const std::size_t slash = rest.find('/');
    std::uint64_t group = 0;
    const std::string_view groupText = rest.substr(0, slash);
    if (std::from_chars(groupText.data(), groupText.data() + groupText.size(), group).ptr !=
            groupText.data() + groupText.size() ||
        group >= groups.sizes.size()) {
      return pointer;
    }
    if (slash == std::string_view::npos) {
      return groups.pointer + "/" + std::string(kGroupSizesKey) + "/" + std::to_string(group);
    }
    const std::string_view after = rest.substr(slash + 1);
    const std::size_t next = after.find('/');
    const std::string_view entryText = after.substr(0, next);
    std::uint64_t entry = 0;
    if (std::from_chars(entryText.data(), entryText.data() + entryText.size(), entry).ptr !=
        entryText.data() + entryText.size()) {
      return pointer;
    }
    for (std::uint64_t g = 0; g < group; ++g) {
      entry += groups.sizes[static_cast<std::size_t>(g)];
    }
    return groups.pointer + "/" + groups.entriesKey + "/" + std::to_string(entry) +
           (next == std::string_view::npos ? std::string() : std::string(after.substr(next)));
  }
  return pointer;
}

// The document is walked a value at a time from a stack of the containers being walked: an
// object (its items), a list or tuple, an array (its rows), or a skin's influences as arrays.
struct StDocumentWalk {
  enum class EKind : std::uint8_t { kObject, kSequence, kArray, kInfluences };
  struct StFrame {
    EKind kind = EKind::kObject;
    py::object value;
    py::object items;  // of an object: its (key, value) pairs; of a sequence: a list or tuple
    py::ssize_t next = 0;
    py::ssize_t count = 0;
    std::string token;  // this container's place in its parent, for the pointer
    std::string name;   // the same as a member's name ("*" for an entry), for the path
    // An array: its bytes, rows and the dtype of each column (held as objects: an empty
    // py::array would make a numpy array for every frame).
    py::object array;
    py::object weights;  // influences: the weights beside the nodes
    const std::uint8_t* bytes = nullptr;
    const std::uint8_t* weightBytes = nullptr;
    std::vector<std::pair<char, std::uint32_t>> columns;  // kind ('i', 'u', 'f', 'b') and width
    std::vector<std::uint32_t> offsets;
    py::ssize_t rowBytes = 0;
    py::ssize_t perRow = 1;  // values a row: 1 for a flat array
    bool rows = false;       // a row is written as a list
  };

  static StFrame Frame(EKind kind, py::handle value) {
    StFrame frame;
    frame.kind = kind;
    frame.value = py::reinterpret_borrow<py::object>(value);
    return frame;
  }

  py::object root;
  std::vector<StFrame> frames;
  CValueEvents* out = nullptr;
  // The arrays whose bytes the built document views, and the rows made of lists, kept until it
  // is encoded.
  std::vector<py::object>* kept = nullptr;
  std::vector<std::vector<std::uint8_t>>* keptRows = nullptr;
  // The groups given as arrays, whose places the build's failures are named by.
  std::vector<StGivenGroups>* givenGroups = nullptr;

  std::string Pointer(std::string_view last = {}) const {
    std::string pointer;
    for (const StFrame& frame : frames) {
      if (!frame.token.empty() || &frame != &frames.front()) {
        pointer += "/" + frame.token;
      }
    }
    if (!last.empty()) {
      pointer += "/" + std::string(last);
    }
    return pointer;
  }
  std::vector<std::string_view> Path(std::string_view last) const {
    std::vector<std::string_view> path;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      path.push_back(frames[i].name);
    }
    path.push_back(last);
    return path;
  }

  [[noreturn]] void Refuse(const std::string& token, const std::string& what) const {
    throw CValueError(Pointer(token), what);
  }

  // Writes None, a bool, an int or a float; false for any other value.
  bool PlainScalar(PyObject* object) {
    if (object == Py_None) {
      out->Null();
    } else if (object == Py_True) {
      out->Bool(true);
    } else if (object == Py_False) {
      out->Bool(false);
    } else if (PyLong_Check(object)) {
      int overflow = 0;
      const long long number = PyLong_AsLongLongAndOverflow(object, &overflow);
      if (overflow != 0) {
        // Held while its text is made: making it may run code of an int's subclass.
        const py::object held = py::reinterpret_borrow<py::object>(object);
        out->Digits(py::str(held).cast<std::string>());
      } else {
        out->Signed(number);
      }
    } else if (PyFloat_Check(object)) {
      out->Double(PyFloat_AS_DOUBLE(object));
    } else {
      return false;
    }
    return true;
  }

  // A list of numbers, or of lists of numbers all of one length, handed to the builder as rows:
  // a column with a float among its numbers as floats' bits (each that of the float its decimal
  // stands for, as its event would give it), any other as 64-bit integers. False where the
  // builder takes it value by value, and says there what is wrong.
  bool GivenAsRows(PyObject* sequence) {
    constexpr Py_ssize_t kMostColumns = 8;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    PyObject** items = PySequence_Fast_ITEMS(sequence);
    if (count == 0) {
      return false;
    }
    const bool arrays = PyList_Check(items[0]) || PyTuple_Check(items[0]);
    const Py_ssize_t columns = arrays ? PySequence_Fast_GET_SIZE(items[0]) : 1;
    if (columns == 0 || columns > kMostColumns) {
      return false;
    }
    // A bool or an int of a subclass is no plain number here.
    auto number = [](PyObject* value) {
      return PyFloat_CheckExact(value) || PyLong_CheckExact(value);
    };
    auto valueAt = [&](Py_ssize_t row, Py_ssize_t column) {
      return arrays ? PySequence_Fast_ITEMS(items[row])[column] : items[row];
    };
    std::array<bool, kMostColumns> floats{};
    for (Py_ssize_t r = 0; r < count; ++r) {
      if (arrays && (!(PyList_Check(items[r]) || PyTuple_Check(items[r])) ||
                     PySequence_Fast_GET_SIZE(items[r]) != columns)) {
        return false;
      }
      for (Py_ssize_t c = 0; c < columns; ++c) {
        PyObject* value = valueAt(r, c);
        if (!number(value)) {
          return false;
        }
        floats[static_cast<std::size_t>(c)] |= PyFloat_CheckExact(value) != 0;
      }
    }
    std::array<qvrjson::StRowField, kMostColumns> fields{};
    std::uint32_t rowBytes = 0;
    for (Py_ssize_t c = 0; c < columns; ++c) {
      const bool isFloat = floats[static_cast<std::size_t>(c)];
      fields[static_cast<std::size_t>(c)] = {
          isFloat ? qvrjson::StRowField::EKind::kFloat : qvrjson::StRowField::EKind::kSigned,
          static_cast<std::uint8_t>(isFloat ? 4 : 8), rowBytes};
      rowBytes += isFloat ? 4 : 8;
    }
    // A long list's rows are kept for the document to view; a short one's (an RCN group) are
    // taken as a copy, from room the walk keeps.
    const bool lasting = count >= kReleaseFrom;
    std::vector<std::uint8_t> made;
    std::vector<std::uint8_t>& bytes = lasting ? made : scratch_;
    bytes.resize(static_cast<std::size_t>(count) * rowBytes);
    for (Py_ssize_t r = 0; r < count; ++r) {
      for (Py_ssize_t c = 0; c < columns; ++c) {
        PyObject* value = valueAt(r, c);
        std::uint8_t* at = bytes.data() + static_cast<std::size_t>(r) * rowBytes +
                           fields[static_cast<std::size_t>(c)].offset;
        std::optional<F32Bits> bits;
        if (PyLong_CheckExact(value)) {
          int overflow = 0;
          const long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
          if (overflow != 0) {
            return false;
          }
          if (!floats[static_cast<std::size_t>(c)]) {
            const auto wide = static_cast<std::int64_t>(integer);
            std::memcpy(at, &wide, 8);
            continue;
          }
          bits = qvrjson::F32FromInteger(integer);
        } else {
          bits = FloatBitsOf(PyFloat_AS_DOUBLE(value));
        }
        if (!bits.has_value()) {
          return false;
        }
        std::memcpy(at, &*bits, 4);
      }
    }
    const std::span<const qvrjson::StRowField> given(fields.data(),
                                                     static_cast<std::size_t>(columns));
    bool taken = false;
    if (lasting) {
      const py::gil_scoped_release released;
      taken = out->Rows(bytes.data(), static_cast<std::uint64_t>(count), rowBytes, given, arrays,
                        true);
    } else {
      taken = out->Rows(bytes.data(), static_cast<std::uint64_t>(count), rowBytes, given, arrays,
                        false);
    }
    if (taken && lasting) {
      keptRows->push_back(std::move(made));  // its bytes stay where they are
    }
    return taken;
  }
  std::vector<std::uint8_t> scratch_;
  // Rows from this many on are taken with the GIL released.
  static constexpr Py_ssize_t kReleaseFrom = 4096;

  // Whether a list or tuple holds plain scalars alone (a pair, an RCN group), which nothing in
  // the walk refuses: it is written at once, without a frame of its own.
  static bool HoldsPlainScalars(PyObject* sequence) {
    PyObject** items = PySequence_Fast_ITEMS(sequence);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence); ++i) {
      if (items[i] != Py_None && !PyLong_Check(items[i]) && !PyFloat_Check(items[i])) {
        return false;
      }
    }
    return true;
  }

  // Writes a value: a scalar at once, a container's opening with a frame for the rest.
  void Value(py::handle value, std::string token, std::string_view name) {
    PyObject* object = value.ptr();
    if (PlainScalar(object)) {
      return;
    }
    if (PyUnicode_Check(object)) {
      Py_ssize_t length = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(object, &length);
      if (utf8 == nullptr) {
        PyErr_Clear();
        Refuse(token, "expected text that UTF-8 can hold (a str without lone surrogates)");
      }
      out->String(std::string_view(utf8, static_cast<std::size_t>(length)));
    } else if (PyDict_Check(object)) {
      Nest(token);
      const std::vector<std::string_view> path = Path(name);
      if (const StArrayMember* member = ArrayMemberAt(path)) {
        if (member->shape == EArrayShape::kInfluences) {
          Influences(value, std::move(token), name);
          return;
        }
        if (member->shape == EArrayShape::kGroups) {
          Groups(value, *member, token);
          return;
        }
      }
      StFrame frame = Frame(EKind::kObject, value);
      frame.items = py::list(py::reinterpret_borrow<py::dict>(value).attr("items")());
      frame.count = PyList_GET_SIZE(frame.items.ptr());
      Push(std::move(frame), std::move(token), name);
      out->BeginObject();
    } else if (PyList_Check(object) || PyTuple_Check(object)) {
      Nest(token);
      if (out->TakesRows() && GivenAsRows(object)) {
        return;
      }
      if (HoldsPlainScalars(object)) {
        out->BeginArray();
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(object); ++i) {
          PlainScalar(PySequence_Fast_ITEMS(object)[i]);
        }
        out->EndArray();
        return;
      }
      StFrame frame = Frame(EKind::kSequence, value);
      frame.items = frame.value;
      frame.count = PySequence_Fast_GET_SIZE(object);
      Push(std::move(frame), std::move(token), name);
      out->BeginArray();
    } else if (py::isinstance<py::array>(value) || PyObject_HasAttrString(object, "dtype")) {
      ArrayValue(value, std::move(token), name);
    } else {
      Refuse(token, std::string("expected a JSON value (a dict, list, str, int, float, bool, "
                                "None or a numpy array), not ") +
                        Py_TYPE(object)->tp_name);
    }
  }

  void Nest(const std::string& token) const {
    if (frames.size() >= kMostDepth) {
      Refuse(token, "nested deeper than " + std::to_string(kMostDepth) + " levels");
    }
  }

  void Push(StFrame frame, std::string token, std::string_view name) {
    frame.token = std::move(token);
    frame.name = std::string(name);
    frames.push_back(std::move(frame));
  }

  static std::vector<std::pair<char, std::uint32_t>> Columns(const py::dtype& type) {
    std::vector<std::pair<char, std::uint32_t>> columns;
    columns.emplace_back(type.kind(), static_cast<std::uint32_t>(type.itemsize()));
    return columns;
  }

  // The array in C order and this machine's byte order.
  py::array Contiguous(py::handle value, const std::string& token) const {
    py::array array = py::array::ensure(value, py::array::c_style);
    if (!array) {
      PyErr_Clear();
      Refuse(token, "expected an array numpy can read");
    }
    if (!array.dtype().attr("isnative").cast<bool>()) {
      // Values in the other byte order: read as this machine's, the same values.
      array = py::array::ensure(array.attr("astype")(array.dtype().attr("newbyteorder")("=")),
                                py::array::c_style);
    }
    return array;
  }

  // How the frame walks the array's rows: each column's kind and width and where it lies in a
  // row. False for an array of more than two dimensions, which is walked as nested lists.
  bool Describe(const py::array& array, StFrame& frame, const std::string& token) const {
    const py::dtype type = array.dtype();
    if (py::hasattr(type, "names") && !type.attr("names").is_none()) {
      // A structured array: each row a list of its fields.
      for (py::handle field : type.attr("names")) {
        const py::tuple described = type.attr("fields")[field];
        const py::dtype fieldType = described[0];
        if (fieldType.attr("shape").cast<py::tuple>().size() != 0) {
          Refuse(token, "expected fields of one value each");
        }
        frame.columns.emplace_back(fieldType.kind(), static_cast<std::uint32_t>(fieldType.itemsize()));
        frame.offsets.push_back(described[1].cast<std::uint32_t>());
      }
      frame.perRow = 1;
      frame.rows = true;
      frame.rowBytes = type.itemsize();
      if (array.ndim() != 1) {
        Refuse(token, "expected a structured array of one dimension");
      }
      frame.count = array.shape(0);
    } else {
      frame.columns = Columns(type);
      frame.offsets.push_back(0);
      if (array.ndim() == 0) {
        frame.count = 1;
      } else if (array.ndim() == 1) {
        frame.count = array.shape(0);
      } else if (array.ndim() == 2) {
        frame.count = array.shape(0);
        frame.perRow = array.shape(1);
        frame.rows = true;
      } else {
        return false;
      }
      frame.rowBytes = type.itemsize() * frame.perRow;
    }
    for (const auto& [kind, width] : frame.columns) {
      if (!(kind == 'f' && (width == 4 || width == 8)) && kind != 'i' && kind != 'u' &&
          kind != 'b') {
        Refuse(token, "expected an array of integers, floats or bools, not of dtype " +
                          py::cast<std::string>(py::str(py::handle(type))));
      }
    }
    frame.bytes = static_cast<const std::uint8_t*>(array.data());
    return true;
  }

  void ArrayValue(py::handle value, std::string token, std::string_view name) {
    Nest(token);
    py::array array = Contiguous(value, token);
    StFrame frame = Frame(EKind::kArray, value);
    if (!Describe(array, frame, token)) {
      // Deeper arrays as nested lists.
      Value(array.attr("tolist")(), std::move(token), name);
      return;
    }
    const bool scalar = array.ndim() == 0;
    if (!scalar && GivenWhole(array, frame)) {
      return;
    }
    frame.array = std::move(array);
    Push(std::move(frame), std::move(token), name);
    if (scalar) {
      StFrame& top = frames.back();
      Column(top, top.bytes, 0);
      frames.pop_back();
      return;
    }
    out->BeginArray();
  }

  // The frame's columns as the builder's fields of a row; false where one is of a kind the
  // builder does not take whole.
  static bool RowFieldsOf(const StFrame& frame, std::vector<qvrjson::StRowField>& fields) {
    const std::size_t columns = ColumnCount(frame);
    for (std::size_t c = 0; c < columns; ++c) {
      const auto [kind, width] = frame.columns[frame.offsets.size() > 1 ? c : 0];
      using EScalarKind = qvrjson::StRowField::EKind;
      if ((kind != 'i' && kind != 'u' && kind != 'f') || width > 8) {
        return false;
      }
      const EScalarKind given =
          kind == 'i' ? EScalarKind::kSigned
                      : (kind == 'u' ? EScalarKind::kUnsigned : EScalarKind::kFloat);
      const std::uint32_t offset =
          frame.offsets.size() > 1 ? frame.offsets[c] : static_cast<std::uint32_t>(c * width);
      fields.push_back({given, static_cast<std::uint8_t>(width), offset});
    }
    return true;
  }

  static std::size_t ColumnCount(const StFrame& frame) {
    return frame.offsets.size() > 1 || frame.perRow == 1 ? frame.offsets.size()
                                                          : static_cast<std::size_t>(frame.perRow);
  }

  // An array handed to the builder whole, its rows checked and taken with the GIL released;
  // false where the builder takes it value by value.
  bool GivenWhole(const py::array& array, const StFrame& frame) {
    std::vector<qvrjson::StRowField> fields;
    if (!RowFieldsOf(frame, fields)) {
      return false;
    }
    bool taken = false;
    {
      const py::gil_scoped_release released;
      taken = out->Rows(frame.bytes, static_cast<std::uint64_t>(frame.count),
                        static_cast<std::size_t>(frame.rowBytes), fields, frame.rows, true);
    }
    if (taken) {
      kept->push_back(array);
    }
    return taken;
  }

  // Row `row` of the frame's array: its values, as a list where the rows are lists.
  void Row(const StFrame& frame, py::ssize_t row) {
    const std::uint8_t* at = frame.bytes + row * frame.rowBytes;
    if (frame.rows) {
      out->BeginArray();
    }
    const std::size_t columns = ColumnCount(frame);
    for (std::size_t c = 0; c < columns; ++c) {
      if (frame.offsets.size() > 1 || frame.perRow == 1) {
        Column(frame, at + frame.offsets[c], c);
      } else {
        Column(frame, at + c * frame.columns[0].second, 0);
      }
    }
    if (frame.rows) {
      out->EndArray();
    }
  }

  // RCN groups as arrays: the groups' sizes and their entries back to back. The sizes are
  // checked here, where their own pointers are known; the entries are handed to the builder
  // whole, or else as each group's list of entries, whose places the build's failures name
  // (GivenGroups turns them into the arrays' places).
  void Groups(py::handle value, const StArrayMember& member, const std::string& token) {
    Nest(token);
    const py::dict given = py::reinterpret_borrow<py::dict>(value);
    const std::string sizesKey(member.fields[0].name);
    const std::string entriesKey(member.fields[1].name);
    const std::string both = "\"" + sizesKey + "\" and \"" + entriesKey + "\"";
    for (const std::string& part : {sizesKey, entriesKey}) {
      if (!given.contains(part)) {
        Refuse(token, "the groups as arrays need " + both + "; \"" + part + "\" is missing");
      }
    }
    if (given.size() != 2) {
      Refuse(token, "the groups as arrays hold " + both + " alone");
    }
    const std::string sizesToken = token + "/" + sizesKey;
    const std::string entriesToken = token + "/" + entriesKey;
    StGivenGroups groups{Pointer(token), entriesKey, GroupSizes(given[sizesKey.c_str()], sizesToken)};
    std::uint64_t total = 0;
    for (const std::uint8_t size : groups.sizes) {
      total += size;
    }
    const py::array array = Contiguous(given[entriesKey.c_str()], entriesToken);
    StFrame frame = Frame(EKind::kArray, value);
    if (array.ndim() == 0 || !Describe(array, frame, entriesToken)) {
      Refuse(entriesToken, "expected an array of the groups' entries, of one or two dimensions");
    }
    if (static_cast<std::uint64_t>(frame.count) != total) {
      Refuse(entriesToken, "expected " + std::to_string(total) +
                               " entries, the sum of the group sizes, not " +
                               std::to_string(frame.count));
    }
    givenGroups->push_back(std::move(groups));
    const std::vector<std::uint8_t>& sizes = givenGroups->back().sizes;
    std::vector<qvrjson::StRowField> fields;
    const bool whole = RowFieldsOf(frame, fields);
    const py::gil_scoped_release released;
    if (whole && out->Groups(sizes, frame.bytes, total, static_cast<std::size_t>(frame.rowBytes),
                             fields, frame.rows)) {
      return;
    }
    out->BeginArray();
    py::ssize_t row = 0;
    for (const std::uint8_t size : sizes) {
      out->BeginArray();
      for (std::uint8_t e = 0; e < size; ++e) {
        Row(frame, row++);
      }
      out->EndArray();
    }
    out->EndArray();
  }

  // The sizes of groups: integers from 0 to 255, each refused at its own place.
  std::vector<std::uint8_t> GroupSizes(py::handle value, const std::string& token) const {
    const py::array array = Contiguous(value, token);
    const char kind = array.dtype().kind();
    if (array.ndim() != 1 || (array.size() != 0 && kind != 'i' && kind != 'u')) {
      Refuse(token, "expected a 1-D array of integers, each group's size");
    }
    std::vector<std::uint8_t> sizes(static_cast<std::size_t>(array.size()));
    const auto* data = static_cast<const std::uint8_t*>(array.data());
    const auto width = static_cast<std::size_t>(array.itemsize());
    for (std::size_t g = 0; g < sizes.size(); ++g) {
      const std::uint8_t* at = data + g * width;
      const bool fits =
          kind == 'u' ? UnsignedAt(at, width) <= kMostGroupSize
                      : SignedAt(at, width) >= 0 &&
                            static_cast<std::uint64_t>(SignedAt(at, width)) <= kMostGroupSize;
      if (!fits) {
        Refuse(token + "/" + std::to_string(g),
               "expected a group size from 0 to " + std::to_string(kMostGroupSize) +
                   " (a group's size is a byte), not " + TextOfInteger(at, kind, width));
      }
      sizes[g] = static_cast<std::uint8_t>(kind == 'u' ? UnsignedAt(at, width) : SignedAt(at, width));
    }
    return sizes;
  }
  static constexpr std::size_t kMostGroupSize = qvrjson::kMostGroupEntries;

  static std::int64_t SignedAt(const std::uint8_t* at, std::size_t width) {
    switch (width) {
      case 1: return *reinterpret_cast<const std::int8_t*>(at);
      case 2: { std::int16_t v; std::memcpy(&v, at, 2); return v; }
      case 4: { std::int32_t v; std::memcpy(&v, at, 4); return v; }
      default: { std::int64_t v; std::memcpy(&v, at, 8); return v; }
    }
  }
  static std::uint64_t UnsignedAt(const std::uint8_t* at, std::size_t width) {
    switch (width) {
      case 1: return *at;
      case 2: { std::uint16_t v; std::memcpy(&v, at, 2); return v; }
      case 4: { std::uint32_t v; std::memcpy(&v, at, 4); return v; }
      default: { std::uint64_t v; std::memcpy(&v, at, 8); return v; }
    }
  }
  static std::string TextOfInteger(const std::uint8_t* at, char kind, std::size_t width) {
    return kind == 'u' ? std::to_string(UnsignedAt(at, width)) : std::to_string(SignedAt(at, width));
  }

  void Column(const StFrame& frame, const std::uint8_t* at, std::size_t column) {
    const auto [kind, width] = frame.columns[column];
    switch (kind) {
      case 'f':
        if (width == 4) {
          std::uint32_t bits;
          std::memcpy(&bits, at, 4);
          out->Float(bits);
        } else {
          double value;
          std::memcpy(&value, at, 8);
          out->Double(value);
        }
        return;
      case 'b':
        out->Bool(*at != 0);
        return;
      case 'i':
        out->Signed(SignedAt(at, width));
        return;
      default:
        out->Unsigned(UnsignedAt(at, width));
        return;
    }
  }

  // A skin's influences as arrays: each vertex's used slots as [place, weight] pairs.
  void Influences(py::handle value, std::string token, std::string_view name) {
    const py::dict given = py::reinterpret_borrow<py::dict>(value);
    for (const char* part : {"node", "weight"}) {
      if (!given.contains(part)) {
        throw CValueError(Pointer(token), std::string("the influences as arrays need \"node\" "
                                                      "and \"weight\"; \"") + part +
                                              "\" is missing");
      }
    }
    if (given.size() != 2) {
      Refuse(token, "the influences as arrays hold \"node\" and \"weight\" alone");
    }
    const py::object numpy = py::module_::import("numpy");
    py::array nodes;
    py::array weights;
    try {
      nodes = numpy.attr("ascontiguousarray")(given["node"], "int32");
      weights = numpy.attr("ascontiguousarray")(given["weight"], "float32");
    } catch (const py::error_already_set& error) {
      Refuse(token, std::string("expected arrays of nodes and weights: ") + error.what());
    }
    if (nodes.ndim() != 2 || weights.ndim() != 2 || nodes.shape(0) != weights.shape(0) ||
        nodes.shape(1) != weights.shape(1)) {
      Refuse(token, "expected \"node\" and \"weight\" of one shape (vertices, slots)");
    }
    bool taken = false;
    {
      const py::gil_scoped_release released;
      taken = out->Influences(static_cast<const std::int32_t*>(nodes.data()),
                              static_cast<const std::uint32_t*>(weights.data()),
                              static_cast<std::uint64_t>(nodes.shape(0)),
                              static_cast<std::uint64_t>(nodes.shape(1)));
    }
    if (taken) {
      return;
    }
    StFrame frame = Frame(EKind::kInfluences, value);
    frame.count = nodes.shape(0);
    frame.perRow = nodes.shape(1);
    frame.bytes = static_cast<const std::uint8_t*>(nodes.data());
    frame.weightBytes = static_cast<const std::uint8_t*>(weights.data());
    frame.array = std::move(nodes);
    frame.weights = std::move(weights);
    Push(std::move(frame), std::move(token), name);
    out->BeginArray();
  }

  // Writes the next part of the top container, or closes it.
  void Step() {
    StFrame& frame = frames.back();
    if (frame.next == frame.count) {
      if (frame.kind == EKind::kObject) {
        out->EndObject();
      } else {
        out->EndArray();
      }
      frames.pop_back();
      return;
    }
    switch (frame.kind) {
      case EKind::kObject: {
        const py::ssize_t i = frame.next++;
        PyObject* pair = PyList_GET_ITEM(frame.items.ptr(), i);
        py::handle member(PyTuple_GET_ITEM(pair, 0));
        py::handle value(PyTuple_GET_ITEM(pair, 1));
        if (!PyUnicode_Check(member.ptr())) {
          Refuse("", std::string("expected keys that are str, not ") +
                         Py_TYPE(member.ptr())->tp_name);
        }
        Py_ssize_t length = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(member.ptr(), &length);
        if (utf8 == nullptr) {
          PyErr_Clear();
          Refuse("", "expected keys that UTF-8 can hold (a str without lone surrogates)");
        }
        const std::string name(utf8, static_cast<std::size_t>(length));
        out->Key(name);
        // The value may open a frame of its own, which names itself by the key.
        Value(value, qvrjson::PointerToken(name), name);
        return;
      }
      case EKind::kSequence: {
        const py::ssize_t i = frame.next++;
        if (PySequence_Fast_GET_SIZE(frame.items.ptr()) != frame.count) {
          Refuse("", "the list changed while it was built");
        }
        py::handle item(PySequence_Fast_GET_ITEM(frame.items.ptr(), i));
        Value(item, std::to_string(i), "*");
        return;
      }
      case EKind::kArray: {
        // Rows a piece at a time, with the GIL released: they are the array's own bytes, which
        // the frame holds.
        const py::ssize_t end = std::min(frame.count, frame.next + 65536);
        const py::gil_scoped_release released;
        for (py::ssize_t row = frame.next; row < end; ++row) {
          Row(frame, row);
        }
        frame.next = end;
        return;
      }
      case EKind::kInfluences: {
        const auto* nodes = reinterpret_cast<const std::int32_t*>(frame.bytes);
        const auto* weights = reinterpret_cast<const std::uint32_t*>(frame.weightBytes);
        const py::ssize_t end = std::min(frame.count, frame.next + 65536);
        const py::gil_scoped_release released;
        for (py::ssize_t v = frame.next; v < end; ++v) {
          out->BeginArray();
          for (py::ssize_t s = 0; s < frame.perRow; ++s) {
            const std::int32_t node = nodes[v * frame.perRow + s];
            if (node == -1) {
              continue;
            }
            out->BeginArray();
            out->Signed(node);
            out->Float(weights[v * frame.perRow + s]);
            out->EndArray();
          }
          out->EndArray();
        }
        frame.next = end;
        return;
      }
    }
  }
};

StBuiltValues BuildFromValues(py::handle document) {
  StBuiltValues built;
  built.console = std::make_unique<qvrjson::CQuietConsole>();
  qvrjson::CJsonEventBuilder builder(built.console->Console());
  CBuilderEvents events(builder);
  std::vector<StGivenGroups> givenGroups;
  try {
    {
      StDocumentWalk walk;
      walk.root = py::reinterpret_borrow<py::object>(document);
      walk.out = &events;
      walk.kept = &built.kept;
      walk.keptRows = &built.rows;
      walk.givenGroups = &givenGroups;
      walk.Value(walk.root, "", "");
      while (!walk.frames.empty()) {
        walk.Step();
      }
    }
    const py::gil_scoped_release released;
    built.document = builder.Finish();
  } catch (const qvrjson::CJsonError& error) {
    if (error.line.has_value() || givenGroups.empty()) {
      throw;
    }
    throw qvrjson::CJsonError(GivenPointer(error.pointer, givenGroups), error.what());
  }
  built.expectedBytes = events.ExpectedBytes();
  return built;
}

}  // namespace qvrpy
