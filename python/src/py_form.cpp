#include "py_form.h"

#include <pybind11/numpy.h>

#include <algorithm>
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
  StArrayMember member{std::move(path), EArrayShape::kValues, {}};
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
              StArrayMember{path, EArrayShape::kInfluences, {{"node", "<i4", 4}, {"weight", "<f4", 4}}});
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

// Takes the scalars of one entry, as the dump describes it, into a row of an array.
class CRowFiller final : public CJsonOut {
 public:
  explicit CRowFiller(const StArrayMember& member) : member_(member) {}

  void Start(std::uint8_t* row) {
    at_ = row;
    field_ = 0;
  }

  void BeginTuple() override {}
  void EndTuple() override {}
  void Signed(std::int64_t value) override { Store(static_cast<std::uint64_t>(value)); }
  void Unsigned(std::uint64_t value) override { Store(value); }
  void Float(F32Bits bits) override { Store(bits); }
  void BeginObject() override { NotPlain(); }
  void BeginInlineObject() override { NotPlain(); }
  void Key(std::string_view) override { NotPlain(); }
  void EndObject() override { NotPlain(); }
  void Null() override { NotPlain(); }
  void Bool(bool) override { NotPlain(); }
  void String(std::string_view) override { NotPlain(); }
  void Raw(std::string_view) override { NotPlain(); }
  void List(std::uint64_t, ListOf, const Entry&) override { NotPlain(); }

 private:
  [[noreturn]] static void NotPlain() {
    throw std::logic_error("an array member's entry holds more than its declared fields");
  }
  void Store(std::uint64_t value) {
    if (field_ >= member_.fields.size()) {
      NotPlain();
    }
    const std::uint32_t width = member_.fields[field_++].width;
    if (width == 2) {
      const auto half = static_cast<std::uint16_t>(value);
      std::memcpy(at_, &half, 2);
    } else {
      const auto word = static_cast<std::uint32_t>(value);
      std::memcpy(at_, &word, 4);
    }
    at_ += width;
  }

  const StArrayMember& member_;
  std::uint8_t* at_ = nullptr;
  std::size_t field_ = 0;
};

// A skin vertex that is not in the written form ({"slots": ...}): its skin keeps its lists.
struct StIrregularVertex {};

// Takes one skin vertex's [node, weight] pairs into its row of nodes and weights. A node named by
// its text is looked up among the skin's node names, as the build looks it up.
class CInfluenceFiller final : public CJsonOut {
 public:
  CInfluenceFiller(std::uint32_t slots, const std::unordered_map<std::string, std::int32_t>& places)
      : slots_(slots), places_(places) {}

  void Start(std::int32_t* nodes, std::uint32_t* weights) {
    nodes_ = nodes;
    weights_ = weights;
    depth_ = 0;
    slot_ = 0;
    std::fill(nodes, nodes + slots_, -1);
    std::fill(weights, weights + slots_, 0u);
  }

  void BeginTuple() override { ++depth_; }
  void EndTuple() override {
    if (--depth_ == 1) {
      ++slot_;
    }
  }
  void Unsigned(std::uint64_t place) override { Node(static_cast<std::int32_t>(place)); }
  void Signed(std::int64_t place) override { Node(static_cast<std::int32_t>(place)); }
  void Raw(std::string_view name) override {
    // The dump repeats each name's one text for every slot: known by its address once seen
    // (the texts live as long as the skin's walk, which is this filler's).
    const auto seen = byAddress_.find(name.data());
    if (seen != byAddress_.end()) {
      Node(seen->second);
      return;
    }
    const auto found = places_.find(std::string(name));
    const std::int32_t place = found == places_.end() ? -1 : found->second;
    byAddress_.emplace(name.data(), place);
    Node(place);
  }
  void Float(F32Bits bits) override {
    Check();
    weights_[slot_] = bits;
  }
  void BeginObject() override { throw StIrregularVertex{}; }
  void BeginInlineObject() override { throw StIrregularVertex{}; }
  void Key(std::string_view) override { throw StIrregularVertex{}; }
  void EndObject() override { throw StIrregularVertex{}; }
  void Null() override { throw StIrregularVertex{}; }
  void Bool(bool) override { throw StIrregularVertex{}; }
  void String(std::string_view) override { throw StIrregularVertex{}; }
  void List(std::uint64_t, ListOf, const Entry&) override { throw StIrregularVertex{}; }

 private:
  void Check() const {
    if (depth_ != 2 || slot_ >= slots_) {
      throw StIrregularVertex{};
    }
  }
  void Node(std::int32_t place) {
    Check();
    if (place < 0) {
      throw StIrregularVertex{};
    }
    nodes_[slot_] = place;
  }

  std::uint32_t slots_;
  const std::unordered_map<std::string, std::int32_t>& places_;
  std::unordered_map<const char*, std::int32_t> byAddress_;
  std::int32_t* nodes_ = nullptr;
  std::uint32_t* weights_ = nullptr;
  int depth_ = 0;
  std::uint32_t slot_ = 0;
};

// A value's compact JSON text, as the dump gives it for a text or a name.
std::string TextOfEntry(const CJsonOut::Entry& entry, std::uint64_t index) {
  qvrjson::CJsonTextWriter text(SIZE_MAX);
  entry(text, index);
  return text.Text();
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
  void BeginTuple() override { Open(Steal(PyList_New(0)), false, false); }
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
    const std::vector<std::string_view> path = Path();
    if (arrays_) {
      if (const StArrayMember* member = ArrayMemberAt(path)) {
        if (member->shape == EArrayShape::kInfluences) {
          if (py::object influences = Influences(count, entry)) {
            Put(std::move(influences));
            return;
          }
        } else {
          Put(Array(*member, count, entry));
          return;
        }
      }
    }
    if (IsNodeList(path)) {
      KeepNodeTexts(path, count, entry);
    }
    Open(Steal(PyList_New(static_cast<Py_ssize_t>(count))), false, true);
    for (std::uint64_t i = 0; i < count; ++i) {
      entry(*this, i);
    }
    Close();
  }

 private:
  struct StLevel {
    py::object container;
    bool object;
    bool sized;              // a list made at its count, filled place by place
    py::object key;          // of an object: the member's key
    std::string_view name;   // the same, for the path
    Py_ssize_t next = 0;     // of a sized list: the next entry's place
  };

  void Open(py::object container, bool object, bool sized) {
    levels_.push_back(StLevel{std::move(container), object, sized, {}, {}, 0});
  }
  void Close() {
    StLevel closed = std::move(levels_.back());
    levels_.pop_back();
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

  py::object Array(const StArrayMember& member, std::uint64_t count, const Entry& entry) {
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count)};
    if (member.shape == EArrayShape::kRows) {
      shape.push_back(static_cast<py::ssize_t>(member.fields.size()));
    }
    py::array array(DtypeOf(member), shape);
    auto* row = static_cast<std::uint8_t*>(array.mutable_data());
    std::size_t rowBytes = 0;
    for (const StArrayField& field : member.fields) {
      rowBytes += field.width;
    }
    CRowFiller filler(member);
    for (std::uint64_t i = 0; i < count; ++i) {
      filler.Start(row + rowBytes * i);
      entry(filler, i);
    }
    return array;
  }

  // The skin's influences as two arrays, or none when a vertex is not in the written form.
  py::object Influences(std::uint64_t count, const Entry& entry) {
    const py::dict skin = py::reinterpret_borrow<py::dict>(levels_.back().container);
    const py::str slotsKey(std::string(key::kSlotsPerVertex));
    if (!skin.contains(slotsKey) || !skin.contains(std::string(key::kNodes))) {
      return {};
    }
    const auto slots = skin[slotsKey].cast<std::uint64_t>();
    if (slots > 0xFFFF) {
      return {};
    }
    const auto width = static_cast<std::uint32_t>(slots);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count), width};
    py::array_t<std::int32_t> nodes(shape);
    py::array_t<float> weights(shape);
    const std::unordered_map<std::string, std::int32_t> places = SkinPlaces();
    CInfluenceFiller filler(width, places);
    auto* nodeRows = nodes.mutable_data();
    auto* weightRows = reinterpret_cast<std::uint32_t*>(weights.mutable_data());
    try {
      for (std::uint64_t v = 0; v < count; ++v) {
        filler.Start(nodeRows + v * width, weightRows + v * width);
        entry(filler, v);
      }
    } catch (const StIrregularVertex&) {
      return {};
    }
    py::dict influences;
    influences["node"] = std::move(nodes);
    influences["weight"] = std::move(weights);
    return influences;
  }

  bool IsNodeList(std::span<const std::string_view> path) const {
    static const std::string_view kTable[] = {key::kNodes};
    static const std::string_view kSkinList[] = {key::kMeshes, "*",
                                                 key::kSkin,
                                                 key::kNodes};
    return arrays_ && (PathMatches(kTable, path) || PathMatches(kSkinList, path));
  }
  // The node table's names and the skin's node list as the dump's texts, by which influences
  // name their nodes.
  void KeepNodeTexts(std::span<const std::string_view> path, std::uint64_t count,
                     const Entry& entry) {
    std::vector<std::string>& texts = path.size() == 1 ? nodeTable_ : skinNodes_;
    texts.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
      texts.push_back(TextOfEntry(entry, i));
    }
  }
  // Each name's first place in the skin's node list. An entry of the list is the node's name,
  // or its position in the node table (whose name then counts), or null.
  std::unordered_map<std::string, std::int32_t> SkinPlaces() const {
    std::unordered_map<std::string, std::int32_t> places;
    for (std::size_t q = 0; q < skinNodes_.size(); ++q) {
      std::string name = skinNodes_[q];
      std::uint64_t position = 0;
      const auto parsed = std::from_chars(name.data(), name.data() + name.size(), position);
      if (parsed.ec == std::errc() && parsed.ptr == name.data() + name.size()) {
        if (position >= nodeTable_.size()) {
          continue;
        }
        name = nodeTable_[position];
      } else if (name == "null") {
        continue;
      }
      places.try_emplace(std::move(name), static_cast<std::int32_t>(q));
    }
    return places;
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
  std::vector<std::string> nodeTable_;
  std::vector<std::string> skinNodes_;
};

// ---- A Python document as JSON text ------------------------------------------------------------

constexpr int kMostDepth = 1024;

bool IsInfluences(std::span<const std::string_view> path) {
  const StArrayMember* member = ArrayMemberAt(path);
  return member != nullptr && member->shape == EArrayShape::kInfluences;
}

// A Python float as json.dumps writes it, the values that are no numbers as the form's strings.
void AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("\"NaN\"");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return;
  }
  char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (text == nullptr) {
    throw py::error_already_set();
  }
  out.append(text);
  PyMem_Free(text);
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

 protected:
  CValueEvents() = default;
  ~CValueEvents() = default;
  CValueEvents(const CValueEvents&) = default;
  CValueEvents& operator=(const CValueEvents&) = default;
};

// The events handed to the form's builder of events.
class CBuilderEvents final : public CValueEvents {
 public:
  explicit CBuilderEvents(qvrjson::CJsonEventBuilder& builder) : builder_(builder) {}

  void Null() override { builder_.Null(); }
  void Bool(bool value) override { builder_.Bool(value); }
  void Signed(std::int64_t value) override { builder_.Signed(value); }
  void Unsigned(std::uint64_t value) override { builder_.Unsigned(value); }
  void Digits(std::string_view digits) override { builder_.Number(digits); }
  void Double(double value) override {
    // As json.dumps writes it: the build reads that decimal, as qvr build would.
    text_.clear();
    AppendDouble(text_, value);
    if (text_.front() == '"') {
      builder_.String(std::string_view(text_).substr(1, text_.size() - 2));
    } else {
      builder_.Number(text_);
    }
  }
  void Float(std::uint32_t bits) override { builder_.Float(bits); }
  void String(std::string_view utf8) override { builder_.String(utf8); }
  void BeginObject() override { builder_.BeginObject(); }
  void Key(std::string_view utf8) override { builder_.Key(utf8); }
  void EndObject() override { builder_.EndObject(); }
  void BeginArray() override { builder_.BeginArray(); }
  void EndArray() override { builder_.EndArray(); }

 private:
  qvrjson::CJsonEventBuilder& builder_;
  std::string text_;
};

}  // namespace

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
    // An array: its bytes, rows and the dtype of each column.
    py::array array;
    py::array weights;  // influences: the weights beside the nodes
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

  // Writes a value: a scalar at once, a container's opening with a frame for the rest.
  void Value(py::handle value, std::string token, std::string_view name) {
    PyObject* object = value.ptr();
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
        out->Digits(py::str(value).cast<std::string>());
      } else {
        out->Signed(number);
      }
    } else if (PyFloat_Check(object)) {
      out->Double(PyFloat_AS_DOUBLE(object));
    } else if (PyUnicode_Check(object)) {
      Py_ssize_t length = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(object, &length);
      if (utf8 == nullptr) {
        PyErr_Clear();
        Refuse(token, "expected text that UTF-8 can hold (a str without lone surrogates)");
      }
      out->String(std::string_view(utf8, static_cast<std::size_t>(length)));
    } else if (PyDict_Check(object)) {
      Nest(token);
      std::vector<std::string_view> path = Path(name);
      if (IsInfluences(path)) {
        Influences(value, std::move(token), name);
        return;
      }
      StFrame frame = Frame(EKind::kObject, value);
      frame.items = py::list(py::reinterpret_borrow<py::dict>(value).attr("items")());
      frame.count = PyList_GET_SIZE(frame.items.ptr());
      Push(std::move(frame), std::move(token), name);
      out->BeginObject();
    } else if (PyList_Check(object) || PyTuple_Check(object)) {
      Nest(token);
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

  void ArrayValue(py::handle value, std::string token, std::string_view name) {
    Nest(token);
    py::array array = py::array::ensure(value, py::array::c_style);
    if (!array) {
      PyErr_Clear();
      Refuse(token, "expected an array numpy can read");
    }
    StFrame frame = Frame(EKind::kArray, value);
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
        // Deeper arrays as nested lists.
        Value(array.attr("tolist")(), std::move(token), name);
        return;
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
    const bool scalar = array.ndim() == 0;
    frame.array = std::move(array);
    Push(std::move(frame), std::move(token), name);
    if (scalar) {
      StFrame& top = frames.back();
      Column(top, static_cast<const std::uint8_t*>(top.array.data()), 0);
      frames.pop_back();
      return;
    }
    out->BeginArray();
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
      case 'i': {
        std::int64_t value = 0;
        switch (width) {
          case 1: value = *reinterpret_cast<const std::int8_t*>(at); break;
          case 2: { std::int16_t v; std::memcpy(&v, at, 2); value = v; break; }
          case 4: { std::int32_t v; std::memcpy(&v, at, 4); value = v; break; }
          default: std::memcpy(&value, at, 8); break;
        }
        out->Signed(value);
        return;
      }
      default: {
        std::uint64_t value = 0;
        switch (width) {
          case 1: value = *at; break;
          case 2: { std::uint16_t v; std::memcpy(&v, at, 2); value = v; break; }
          case 4: { std::uint32_t v; std::memcpy(&v, at, 4); value = v; break; }
          default: std::memcpy(&value, at, 8); break;
        }
        out->Unsigned(value);
        return;
      }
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
    StFrame frame = Frame(EKind::kInfluences, value);
    frame.count = nodes.shape(0);
    frame.perRow = nodes.shape(1);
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
        const auto* data = static_cast<const std::uint8_t*>(frame.array.data());
        const py::ssize_t end = std::min(frame.count, frame.next + 65536);
        const py::gil_scoped_release released;
        for (py::ssize_t row = frame.next; row < end; ++row) {
          const std::uint8_t* at = data + row * frame.rowBytes;
          if (frame.rows) {
            out->BeginArray();
          }
          const std::size_t columns =
              frame.offsets.size() > 1 || frame.perRow == 1 ? frame.offsets.size()
                                                             : static_cast<std::size_t>(frame.perRow);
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
        frame.next = end;
        return;
      }
      case EKind::kInfluences: {
        const auto* nodes = static_cast<const std::int32_t*>(frame.array.data());
        const auto* weights = static_cast<const std::uint32_t*>(frame.weights.data());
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

void BuildFromValues(py::handle document, COutputSink& sink) {
  qvrjson::CQuietConsole quiet;
  std::shared_ptr<CGameCloth> built;
  {
    qvrjson::CJsonEventBuilder builder(quiet.Console());
    CBuilderEvents events(builder);
    StDocumentWalk walk;
    walk.root = py::reinterpret_borrow<py::object>(document);
    walk.out = &events;
    walk.Value(walk.root, "", "");
    while (!walk.frames.empty()) {
      walk.Step();
    }
    built = builder.Finish();
  }
  const py::gil_scoped_release released;
  EncodeClothToSink(std::move(built), sink, quiet.Console());
}

}  // namespace qvrpy
