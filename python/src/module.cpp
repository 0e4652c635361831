// The qvr package's native backend: a file's JSON form as Python values, the build of a
// document, the conversion, the check and the differences, on the same core as the programs.
// Each call reads, converts and builds with the GIL released, and keeps nothing once it returns.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "core/check.h"
#include "core/conversion.h"
#include "core/reason.h"
#include "format/checked.h"
#include "format/console.h"
#include "format/tag_types.h"
#include "format/visible_text.h"
#include "json/json_build.h"
#include "json/json_diff.h"
#include "json/json_source.h"
#include "platform/memory.h"
#include "py_form.h"
#include "writer/document_encoding.h"

namespace py = pybind11;

namespace {

// The package's Error class (qvr.Error), handed over when the package is imported.
PyObject* errorClass = nullptr;

struct StFailure {
  std::string message;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint32_t> tagType;
  std::optional<std::string> pointer;
};

// Raised out of a call as qvr.Error, once the GIL is held again.
class CFailure : public std::exception {
 public:
  explicit CFailure(StFailure failure) : failure_(std::move(failure)) {}
  const char* what() const noexcept override { return failure_.message.c_str(); }
  const StFailure& Failure() const { return failure_; }

 private:
  StFailure failure_;
};

void RaiseError(const StFailure& failure) {
  py::object error = py::reinterpret_borrow<py::object>(errorClass)(failure.message);
  error.attr("offset") = failure.offset.has_value() ? py::cast(*failure.offset) : py::none();
  error.attr("tag_type") = failure.tagType.has_value() ? py::cast(*failure.tagType) : py::none();
  error.attr("pointer") = failure.pointer.has_value() ? py::cast(*failure.pointer) : py::none();
  PyErr_SetObject(errorClass, error.ptr());
}

// The tag type a failure of reading names, where it names one.
std::optional<std::uint32_t> TagTypeOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CFormatError& error) {
    return error.place.known ? error.place.tagType : std::nullopt;
  } catch (const CIndexError& error) {
    return error.place.known ? error.place.tagType : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

py::object Steal(PyObject* object) {
  if (object == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(object);
}

// "PATH: " before a reason about a file named by its path; nothing for bytes.
struct StInput {
  std::string path;  // empty for bytes
  FileImage image;

  std::string Shown() const { return path.empty() ? "bytes" : path; }
  std::string Prefix() const { return path.empty() ? "" : VisibleText(path) + ": "; }
};

StFailure FailureOf(const StInput& input, std::exception_ptr failure) {
  const StReason reason = ReasonFor(failure);
  return StFailure{input.Prefix() + VisibleText(reason.Text()), reason.offset, TagTypeOf(failure),
                   std::nullopt};
}

// The file a path names, or the bytes of a bytes-like object, read with the GIL released.
StInput InputOf(py::handle source) {
  StInput input;
  if (py::isinstance<py::str>(source)) {
    // In the file system's encoding, as open() takes it (undecodable bytes come back as they were).
    const py::object encoded = Steal(PyUnicode_EncodeFSDefault(source.ptr()));
    input.path = std::string(PyBytes_AS_STRING(encoded.ptr()),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    std::optional<std::string> failure;
    {
      const py::gil_scoped_release released;
      failure = ReadInputFile(input.path, input.image);
    }
    if (failure.has_value()) {
      throw CFailure({input.Prefix() + VisibleText(*failure), std::nullopt, std::nullopt,
                      std::nullopt});
    }
    return input;
  }
  const py::buffer buffer = py::reinterpret_borrow<py::buffer>(source);
  const py::buffer_info view = buffer.request();
  if (view.ndim > 1 && !view.strides.empty() &&
      view.strides.back() != static_cast<py::ssize_t>(view.itemsize)) {
    throw CFailure({"expected the bytes of a file in one piece", std::nullopt, std::nullopt,
                    std::nullopt});
  }
  const auto size = static_cast<std::size_t>(view.size * view.itemsize);
  const py::gil_scoped_release released;
  input.image.resize(size);
  if (size != 0) {
    std::memcpy(input.image.data(), view.ptr, size);
  }
  return input;
}

// The output of a conversion or a build, written straight into the bytes object the call
// returns: room for the output's size is taken ahead, in large pages where the system grants
// them, and cut to the output's size at the end; room never filled costs no memory. Where the
// output is larger, the room is grown, which copies it (the large pages advised on a part of
// its block split its mapping, which then cannot be moved whole): the room is best taken large
// enough at once. Made and taken with the GIL held; written into without it, taking it back
// only to grow.
class CBytesSink final : public COutputSink {
 public:
  explicit CBytesSink(std::size_t expected) {
    object_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(expected));
    if (object_ == nullptr) {
      throw py::error_already_set();
    }
    Advise();
  }
  ~CBytesSink() { Py_XDECREF(object_); }
  CBytesSink(const CBytesSink&) = delete;
  CBytesSink& operator=(const CBytesSink&) = delete;

  void Append(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > Capacity() - size_) {
      Grow(size_ + bytes.size());
    }
    std::memcpy(PyBytes_AS_STRING(object_) + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::memcpy(PyBytes_AS_STRING(object_) + offset, bytes.data(), bytes.size());
  }
  py::bytes Take() {
    if (_PyBytes_Resize(&object_, static_cast<Py_ssize_t>(size_)) != 0) {
      object_ = nullptr;
      throw py::error_already_set();
    }
    PyObject* taken = object_;
    object_ = nullptr;
    return py::reinterpret_steal<py::bytes>(taken);
  }

 private:
  std::size_t Capacity() const { return static_cast<std::size_t>(PyBytes_GET_SIZE(object_)); }
  void Advise() {
    platform::AdviseLargePages(PyBytes_AS_STRING(object_), Capacity());
  }
  void Grow(std::size_t needed) {
    const py::gil_scoped_acquire held;
    const std::size_t capacity = std::max(needed, 2 * Capacity());
    if (_PyBytes_Resize(&object_, static_cast<Py_ssize_t>(capacity)) != 0) {
      object_ = nullptr;
      PyErr_Clear();
      throw std::bad_alloc();
    }
    Advise();
  }

  PyObject* object_ = nullptr;
  std::size_t size_ = 0;
};

// Room a conversion's output is first given: about its input's size.
std::size_t ExpectedOutput(std::size_t inputBytes) {
  return inputBytes + inputBytes / 8 + (std::size_t{1} << 20);
}

// Runs a call, turning what it raises into qvr.Error: no C++ exception leaves the module.
template <typename Call>
py::object Guarded(Call&& call) {
  try {
    return call();
  } catch (const CFailure& failure) {
    RaiseError(failure.Failure());
  } catch (py::error_already_set& error) {
    // A Python failure on the way (a value whose conversion raised) is a failure of the call
    // too; only what is not an Exception (KeyboardInterrupt, SystemExit) goes on as it is.
    if (!error.matches(PyExc_Exception) || error.matches(errorClass)) {
      throw;
    }
    const std::string message = py::str(error.value()).cast<std::string>();
    RaiseError({message, std::nullopt, std::nullopt, std::nullopt});
  } catch (const std::bad_alloc&) {
    RaiseError({"out of memory", std::nullopt, std::nullopt, std::nullopt});
  } catch (const std::exception& error) {
    RaiseError({error.what(), std::nullopt, std::nullopt, std::nullopt});
  } catch (...) {
    RaiseError({"unknown failure", std::nullopt, std::nullopt, std::nullopt});
  }
  throw py::error_already_set();
}

// Opens the JSON source of an input, with the GIL released.
std::unique_ptr<qvrjson::CJsonSource> SourceOf(StInput& input) {
  const py::gil_scoped_release released;
  try {
    return qvrjson::CJsonSource::Open(input.Shown(), std::move(input.image));
  } catch (...) {
    throw CFailure(FailureOf(input, std::current_exception()));
  }
}

// Frees a document with the GIL released: a large one takes a while.
void Release(std::unique_ptr<qvrjson::CJsonSource>& source) {
  const py::gil_scoped_release released;
  source.reset();
}

py::object Load(py::handle src, bool arrays) {
  return Guarded([&] {
    StInput input = InputOf(src);
    std::unique_ptr<qvrjson::CJsonSource> source = SourceOf(input);
    py::object values;
    try {
      values = qvrpy::DocumentValues(*source, arrays);
    } catch (...) {
      Release(source);
      throw;
    }
    Release(source);
    return values;
  });
}

py::object Build(py::handle document) {
  return Guarded([&]() -> py::object {
    std::optional<CBytesSink> sink;
    try {
      qvrpy::StBuiltValues built = qvrpy::BuildFromValues(document);
      sink.emplace(static_cast<std::size_t>(built.expectedBytes));
      // The arrays the document views are let go only once it is encoded and gone.
      const py::gil_scoped_release released;
      EncodeClothToSink(std::move(built.document), *sink, built.console->Console());
    } catch (const qvrjson::CJsonError& error) {
      throw CFailure({VisibleText(error.Text()), std::nullopt, std::nullopt,
                      error.line.has_value() ? std::nullopt
                                             : std::optional<std::string>(error.pointer)});
    } catch (const qvrpy::CValueError& error) {
      const std::string place = error.pointer.empty() ? "the document" : error.pointer;
      throw CFailure({VisibleText(place + ": " + error.what()), std::nullopt, std::nullopt,
                      error.pointer});
    } catch (const py::error_already_set&) {
      throw;
    } catch (...) {
      const StReason reason = ReasonFor(std::current_exception());
      throw CFailure({"cannot build the file: " + VisibleText(reason.Text()), std::nullopt,
                      std::nullopt, std::nullopt});
    }
    return sink->Take();
  });
}

py::object Convert(py::handle src) {
  return Guarded([&]() -> py::object {
    StInput input = InputOf(src);
    CBytesSink sink(ExpectedOutput(input.image.size()));
    FileOutcome outcome = FileOutcome::kFailed;
    {
      const py::gil_scoped_release released;
      CConsole quiet(CConsole::Mode::kDiscard);
      try {
        outcome = ConvertImageToSink(input.Shown(), std::move(input.image), sink, quiet);
      } catch (...) {
        throw CFailure(FailureOf(input, std::current_exception()));
      }
    }
    if (outcome == FileOutcome::kAlreadyFormatted) {
      throw CFailure({input.Prefix() + "already version 2, nothing to convert", std::nullopt,
                      std::nullopt, std::nullopt});
    }
    return sink.Take();
  });
}

py::object NotCarriedOver(const std::vector<StNotCarriedOver>& groups) {
  py::list list;
  for (const StNotCarriedOver& group : groups) {
    py::dict entry;
    entry["type"] = group.eType;
    entry["name"] = group.eType < kTagTypes.size() ? py::object(py::str(std::string(TagName(group.eType))))
                                                   : py::object(py::none());
    entry["count"] = group.count;
    entry["firstOffset"] = group.firstOffset;
    list.append(entry);
  }
  return list;
}

// What qvr check says of the file, as fields: outcome, version, reason, offset, tag_type, and
// the tags not carried over.
py::object Check(py::handle src) {
  return Guarded([&]() -> py::object {
    StInput input = InputOf(src);
    std::optional<StImageCheck> check;
    {
      const py::gil_scoped_release released;
      CConsole quiet(CConsole::Mode::kDiscard);
      check = CheckImage(input.Shown(), std::move(input.image), quiet);
    }
    py::dict result;
    result["version"] = check->version == 0 ? py::object(py::none()) : py::cast(check->version);
    result["reason"] = py::none();
    result["offset"] = py::none();
    result["tag_type"] = py::none();
    result["not_carried_over"] = py::none();
    if (check->failure != nullptr) {
      const StReason reason = ReasonFor(check->failure);
      result["outcome"] = "fails";
      result["reason"] = reason.Text();
      if (reason.offset.has_value()) {
        result["offset"] = *reason.offset;
      }
      if (const auto type = TagTypeOf(check->failure)) {
        result["tag_type"] = *type;
      }
    } else if (check->version == 1) {
      result["outcome"] = "converts";
      result["not_carried_over"] = NotCarriedOver(check->notes.notCarriedOver);
    } else {
      result["outcome"] = "already";
      if (const auto& offset = check->version2->differenceOffset) {
        result["reason"] = "re-encodes differently from offset " + std::to_string(*offset) +
                           " (in a " + TagTypeText(check->version2->differenceTagType) + " tag)";
        result["offset"] = *offset;
        result["tag_type"] = check->version2->differenceTagType;
      }
    }
    return result;
  });
}

// The differences of two files' JSON forms, each (pointer, a, a cut, b, b cut, more), the values
// as their compact JSON text: the package reads them as qvr diff --json gives them.
py::object Diff(py::handle a, py::handle b) {
  return Guarded([&]() -> py::object {
    StInput inputs[2] = {InputOf(a), InputOf(b)};
    std::unique_ptr<qvrjson::CJsonSource> sources[2];
    sources[0] = SourceOf(inputs[0]);
    try {
      sources[1] = SourceOf(inputs[1]);
    } catch (...) {
      Release(sources[0]);
      throw;
    }
    std::vector<qvrjson::StDifference> differences;
    {
      const py::gil_scoped_release released;
      differences = qvrjson::Differences(*sources[0], *sources[1], 1000);
      sources[0].reset();
      sources[1].reset();
    }
    py::list list;
    auto text = [](const std::optional<std::string>& value) {
      return value.has_value() ? py::object(py::str(*value)) : py::object(py::none());
    };
    for (const qvrjson::StDifference& difference : differences) {
      list.append(py::make_tuple(difference.pointer, text(difference.a), difference.aCut,
                                 text(difference.b), difference.bCut, difference.more));
    }
    return list;
  });
}

}  // namespace

PYBIND11_MODULE(_qvr, module) {
  module.doc() = "The qvr package's native backend (see the qvr package).";
  module.def(
      "set_error", [](py::object error) { errorClass = error.release().ptr(); },
      "Sets the class every failure is raised as.");
  module.def("load", &Load, py::arg("src"), py::arg("arrays") = false);
  module.def("build", &Build, py::arg("document"));
  module.def("convert", &Convert, py::arg("src"));
  module.def("check", &Check, py::arg("src"));
  module.def("diff", &Diff, py::arg("a"), py::arg("b"));
  module.def("array_members", [] {
    py::list members;
    for (const qvrpy::StArrayMember& member : qvrpy::ArrayMembers()) {
      py::list path;
      for (const std::string_view part : member.path) {
        path.append(std::string(part));
      }
      // Each field's numpy type; the entries of groups as records: their fields' own.
      auto fieldsOf = [](const std::vector<qvrpy::StArrayField>& given) {
        py::list fields;
        for (const qvrpy::StArrayField& field : given) {
          fields.append(py::make_tuple(std::string(field.name), std::string(field.format)));
        }
        return py::tuple(fields);
      };
      py::list fields = fieldsOf(member.fields);
      if (member.shape == qvrpy::EArrayShape::kGroups &&
          member.entryShape == qvrpy::EArrayShape::kRecords) {
        fields[1] = py::make_tuple(std::string(member.fields[1].name), fieldsOf(member.entryFields));
      }
      static const char* const kShapes[] = {"values", "rows", "records", "influences", "groups"};
      members.append(py::make_tuple(py::tuple(path), kShapes[static_cast<int>(member.shape)],
                                    fields));
    }
    return members;
  });
  module.def("tag_types", [] {
    py::list types;
    for (std::uint32_t eType = 0; eType < kTagTypes.size(); ++eType) {
      if (!TagName(eType).empty()) {
        types.append(py::make_tuple(std::string(TagName(eType)), eType));
      }
    }
    return types;
  });
}
