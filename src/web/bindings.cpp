// The page's WebAssembly module: the conversion, the tag tree and the JSON form over the core,
// for the page's worker (and the tests under node). One job at a time: the worker hands over a
// file's bytes into the room it reserved, then converts it, opens its tree, dumps it as JSON,
// checks or builds the file a JSON document describes, compares it with a second file handed
// over after it, or reads its meshes for the 3D view. The output leaves chunk by chunk through the
// JavaScript sink the worker sets as `Module.sink`.

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/reason.h"
#include "json/json_source.h"
#include "web/byte_marks.h"
#include "web/mesh_view.h"
#include "web/page_conversion.h"
#include "web/page_json.h"
#include "web/tree_view.h"

using emscripten::val;

// The sink gets views of the heap, valid until the call returns. Offsets travel as doubles,
// exact far beyond the 4 GiB a page can hold; pointers past 2 GiB are unsigned.
EM_JS(void, qvr_sink_append, (const std::uint8_t* bytes, std::size_t count), {
  const start = bytes >>> 0;
  Module["sink"].append(HEAPU8.subarray(start, start + (count >>> 0)));
});
EM_JS(void, qvr_sink_overwrite, (double offset, const std::uint8_t* bytes, std::size_t count), {
  const start = bytes >>> 0;
  Module["sink"].overwrite(offset, HEAPU8.subarray(start, start + (count >>> 0)));
});

namespace {

// Hands each chunk to the worker's sink, which keeps it as a Blob part outside the heap, and the
// size words patched later as patches over those parts.
class CJavaScriptSink final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    if (!bytes.empty()) {
      qvr_sink_append(bytes.data(), bytes.size());
    }
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (!bytes.empty()) {
      qvr_sink_overwrite(static_cast<double>(offset), bytes.data(), bytes.size());
    }
  }
};

FileImage gInput;                               // the bytes of the file the worker is handing over
FileImage gSecond;                              // a second file's, for a comparison
std::optional<CTreeView> gTree;                 // the tree the page is looking at
std::unique_ptr<qvrjson::CJsonSource> gMeshes;  // the file whose meshes the page draws
// The kept tree's file as its JSON form reads it, made on the first tag's part asked for.
std::unique_ptr<qvrjson::CJsonSource> gTreeSource;

// A copy of bytes as a Uint8Array: texts from a file need not be UTF-8, so the page decodes them.
val BytesValue(std::string_view bytes) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(bytes.size(),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

val ReasonValue(const StReason& reason) {
  val value = val::object();
  value.set("what", reason.what);
  value.set("text", reason.Text());
  if (reason.offset.has_value()) {
    value.set("offset", static_cast<double>(*reason.offset));
  }
  return value;
}

// Lists a file makes (its types, its meshes) may run to millions of entries: the page gets the
// first of them, and their number as NAMETotal.
constexpr std::size_t kListedAtMost = 100;

template <typename List, typename MakeEntry>
void SetList(val& object, const std::string& name, const List& list, MakeEntry makeEntry) {
  val entries = val::array();
  std::size_t listed = 0;
  for (const auto& item : list) {
    if (listed++ == kListedAtMost) {
      break;
    }
    entries.call<void>("push", makeEntry(item));
  }
  object.set(name, entries);
  object.set(name + "Total", static_cast<double>(list.size()));
}

// Reserves room for a file of `bytes` bytes and returns where the worker writes them, or -1 when
// the heap cannot hold it. Whatever the previous job kept is given up first.
double Reserve(FileImage& image, double bytes) {
  image = FileImage();
  if (!(bytes >= 0) || bytes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return -1;
  }
  try {
    image.resize(static_cast<std::size_t>(bytes));
  } catch (const std::exception&) {
    image = FileImage();
    return -1;
  }
  return static_cast<double>(reinterpret_cast<std::uintptr_t>(image.data()));
}

double ReserveInput(double bytes) {
  gSecond = FileImage();
  gTreeSource.reset();
  gTree.reset();
  gMeshes.reset();
  return Reserve(gInput, bytes);
}

// Room for the second file of a comparison, after the first was handed over.
double ReserveSecondInput(double bytes) {
  return Reserve(gSecond, bytes);
}

// Converts the file handed over; keeps up to `lineBytes` of its console text.
val Convert(const std::string& fileName, double lineBytes) {
  CJavaScriptSink sink;
  StPageConversion conversion =
      ConvertForPage(fileName, std::move(gInput), sink, static_cast<std::size_t>(lineBytes));
  gInput = FileImage();

  val result = val::object();
  result.set("outcome", std::string(OutcomeWord(conversion.outcome)));
  result.set("outputName", conversion.outputName);
  if (conversion.reason.has_value()) {
    result.set("reason", ReasonValue(*conversion.reason));
  }
  val lines = val::array();
  for (const StConsoleRun& run : conversion.lines) {
    val entry = val::object();
    entry.set("stream", std::string(run.stream == ConsoleStream::kErr ? "err" : "out"));
    entry.set("text", BytesValue(run.text));
    lines.call<void>("push", entry);
  }
  result.set("lines", lines);
  result.set("omittedLines", static_cast<double>(conversion.omittedLines));
  std::uint64_t bare = 0;
  for (const StNotCarriedOver& tags : conversion.notCarriedOver) {
    bare += tags.count;
  }
  result.set("notCarriedOverTags", static_cast<double>(bare));
  if (conversion.version2.has_value()) {
    const StVersion2Check& check = *conversion.version2;
    val version2 = val::object();
    version2.set("reads", !check.failure.has_value());
    if (check.failure.has_value()) {
      version2.set("reason", ReasonValue(*check.failure));
    }
    if (check.differenceOffset.has_value()) {
      version2.set("differenceOffset", static_cast<double>(*check.differenceOffset));
      version2.set("differenceTag", TagTypeText(check.differenceTagType));
    }
    result.set("version2", version2);
  }
  SetList(result, "notCarriedOver", conversion.notCarriedOver, [](const StNotCarriedOver& tags) {
    val entry = val::object();
    entry.set("type", tags.eType);
    entry.set("name", TagTypeText(tags.eType));
    entry.set("count", static_cast<double>(tags.count));
    entry.set("firstOffset", static_cast<double>(tags.firstOffset));
    return entry;
  });
  return result;
}

val NodeValue(const StTreeNode& node) {
  val value = val::object();
  value.set("id", node.id);
  value.set("offset", static_cast<double>(node.offset));
  value.set("type", node.eType);
  value.set("name", TagTypeText(node.eType));
  value.set("sSize", node.sSize);
  value.set("sTotalSize", node.sTotalSize);
  if (node.childCount.has_value()) {
    value.set("childCount", *node.childCount);
  }
  value.set("children", node.children);
  if (node.text.has_value()) {
    value.set("text", BytesValue(*node.text));
    value.set("textCut", node.textCut);
  }
  return value;
}

// Inspects the file handed over and keeps its tree: the summary, and the root when it was read.
val OpenTree(const std::string& fileName) {
  gTree.emplace(Inspect(fileName, std::move(gInput)));
  gInput = FileImage();
  const StInspection& inspection = gTree->Inspection();

  val summary = val::object();
  summary.set("bytes", static_cast<double>(inspection.bytes));
  // A file with no root is no cloth file of either version.
  if (inspection.root != nullptr) {
    summary.set("version", inspection.version);
  }
  summary.set("tags", gTree->TagCount());
  if (inspection.error.has_value()) {
    summary.set("error", ReasonValue(*inspection.error));
  }
  SetList(summary, "counts", inspection.tagCounts, [](const auto& typeCount) {
    val entry = val::object();
    entry.set("type", typeCount.first);
    entry.set("name", TagTypeText(typeCount.first));
    entry.set("count", static_cast<double>(typeCount.second));
    return entry;
  });
  SetList(summary, "meshes", inspection.meshes, [](const StMeshSummary& mesh) {
    val entry = val::object();
    entry.set("offset", static_cast<double>(mesh.offset));
    entry.set("line", mesh.line);
    if (mesh.name.has_value()) {
      entry.set("name", BytesValue(*mesh.name));
    }
    if (mesh.vertexCount.has_value()) {
      entry.set("vertexCount", *mesh.vertexCount);
    }
    return entry;
  });
  if (gTree->TagCount() != 0) {
    summary.set("root", NodeValue(gTree->Node(0)));
  }
  // The tables' sizes; their entries come a part at a time (TreeTable). None: no such table.
  if (inspection.strings.has_value()) {
    summary.set("strings", static_cast<double>(gTree->TableSize(false)));
  }
  if (inspection.nodeNames.has_value()) {
    summary.set("nodeNames", static_cast<double>(gTree->TableSize(true)));
  }
  return summary;
}

// Up to `count` entries of the kept tree's string table (or node table) from `first` on, each
// as its bytes.
val TreeTable(bool nodes, double first, double count) {
  val part = val::array();
  if (gTree.has_value()) {
    for (const std::string& entry : gTree->TableEntries(nodes, static_cast<std::uint64_t>(first),
                                                        static_cast<std::uint64_t>(count))) {
      part.call<void>("push", BytesValue(entry));
    }
  }
  return part;
}

val MarkValue(const StByteMark& mark) {
  val value = val::object();
  value.set("offset", static_cast<double>(mark.offset));
  value.set("size", mark.size);
  value.set("name", mark.name);
  value.set("value", mark.value);
  return value;
}

// A part of a kept tag's own bytes and what the hex view marks in them, from the type's layout
// declaration of the file's version: {size, bytes, fields: [{offset, size, name, value}], lists:
// [{name, entrySize, start, count}], entries: the marks of the lists' entries in the part}, or
// null for an unknown tag.
val TreeBytes(std::uint32_t id, double first, double count) {
  if (!gTree.has_value() || id >= gTree->TagCount()) {
    return val::null();
  }
  const auto from = static_cast<std::uint64_t>(first);
  const auto length = static_cast<std::uint64_t>(count);
  const std::span<const std::uint8_t> own = gTree->OwnBytes(id, 0, gTree->OwnSize(id));
  const std::span<const std::uint8_t> bytes = gTree->OwnBytes(id, from, length);
  const std::uint32_t eType = gTree->Node(id).eType;
  const std::uint32_t version = gTree->Inspection().version;
  const StTagMarks marks = TagMarks(eType, version, id == 0, own);

  val result = val::object();
  result.set("size", static_cast<double>(own.size()));
  result.set("version", version);
  result.set(
      "bytes",
      val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data())));
  val fields = val::array();
  for (const StByteMark& mark : marks.fields) {
    fields.call<void>("push", MarkValue(mark));
  }
  result.set("fields", fields);
  val lists = val::array();
  for (const StListPlace& place : marks.lists) {
    val list = val::object();
    list.set("name", place.name);
    list.set("entrySize", place.entrySize);
    if (place.start.has_value()) {
      list.set("start", static_cast<double>(*place.start));
    }
    if (place.count.has_value()) {
      list.set("count", static_cast<double>(*place.count));
    }
    lists.call<void>("push", list);
  }
  result.set("lists", lists);
  val entries = val::array();
  for (const StByteMark& mark : ListMarks(marks, eType, version, own, from, length)) {
    entries.call<void>("push", MarkValue(mark));
  }
  result.set("entries", entries);
  return result;
}
val TreeChildren(std::uint32_t id, std::uint32_t first, std::uint32_t count) {
  val part = val::array();
  if (gTree.has_value()) {
    for (const StTreeNode& node : gTree->Children(id, first, count)) {
      part.call<void>("push", NodeValue(node));
    }
  }
  return part;
}

void CloseTree() {
  gTreeSource.reset();
  gTree.reset();
}

// The part of the JSON form a kept tag holds, its text into the sink, the first `limitBytes` of
// it: {found, bytes, cut}, {failure} when the file has no JSON form, {version1: true} for a tree
// of version 1 (whose JSON form is its conversion's, at other offsets), or null for no tag.
val TagJson(std::uint32_t id, double limitBytes) {
  if (!gTree.has_value() || id >= gTree->TagCount()) {
    return val::null();
  }
  val result = val::object();
  if (gTree->Inspection().version != 2) {
    result.set("version1", true);
    return result;
  }
  if (gTreeSource == nullptr) {
    const FileImage& image = gTree->Inspection().file.fileImage;
    try {
      gTreeSource = qvrjson::CJsonSource::Open(gTree->Inspection().path,
                                               FileImage(image.begin(), image.end()));
    } catch (...) {
      result.set("failure", ReasonFor(std::current_exception()).Text());
      return result;
    }
  }
  CJavaScriptSink sink;
  const StPageTagJson part = TagJsonForPage(*gTreeSource, gTree->Node(id).offset, sink,
                                            static_cast<std::uint64_t>(limitBytes));
  result.set("found", part.found);
  result.set("bytes", static_cast<double>(part.bytes));
  result.set("cut", part.cut);
  return result;
}

// The outcome of a JSON job: {outcome: 'dumped', 'built' or 'failed', outputName, reason: {text,
// pointer, line, column} for a failure}.
val JsonResultValue(const StPageJson& json, const char* written) {
  val result = val::object();
  result.set("outcome", std::string(json.written ? written : "failed"));
  result.set("outputName", json.outputName);
  if (json.reason.has_value()) {
    val reason = val::object();
    reason.set("text", *json.reason);
    if (json.pointer.has_value()) {
      reason.set("pointer", *json.pointer);
    }
    if (json.line.has_value()) {
      reason.set("line", static_cast<double>(*json.line));
      reason.set("column", static_cast<double>(*json.column));
    }
    result.set("reason", reason);
  }
  return result;
}

// The JSON form of the file handed over.
val DumpJson(const std::string& fileName) {
  CJavaScriptSink sink;
  const StPageJson json = DumpForPage(fileName, std::move(gInput), sink);
  gInput = FileImage();
  return JsonResultValue(json, "dumped");
}

// The version-2 file the JSON document handed over describes.
val BuildJson(const std::string& fileName) {
  CJavaScriptSink sink;
  const StPageJson json = BuildForPage(fileName, gInput, sink);
  gInput = FileImage();
  return JsonResultValue(json, "built");
}

// Whether the JSON document handed over builds, as a build would say, writing nothing.
val CheckJson(const std::string& fileName) {
  CDiscardSink nowhere;
  const StPageJson json = BuildForPage(fileName, gInput, nowhere);
  gInput = FileImage();
  return JsonResultValue(json, "checked");
}

// The differences between the JSON forms of the two files handed over: {failure} or
// {differences: [{pointer, line, summary}]}.
val DiffFiles(const std::string& nameA, const std::string& nameB) {
  const StPageDiff diff = DiffForPage(nameA, std::move(gInput), nameB, std::move(gSecond));
  gInput = FileImage();
  gSecond = FileImage();
  val result = val::object();
  if (diff.failure.has_value()) {
    result.set("failure", *diff.failure);
  }
  val differences = val::array();
  for (const StPageDifference& difference : diff.differences) {
    val entry = val::object();
    entry.set("pointer", difference.pointer);
    entry.set("line", difference.line);
    entry.set("summary", difference.summary);
    differences.call<void>("push", entry);
  }
  result.set("differences", differences);
  return result;
}

// Reads the file handed over as its JSON form does and keeps it for MeshGeometry: {failure} or
// {meshes: [{line, name, vertexCount, vectors, lineNodes}]}, by their place in `meshes`.
val OpenMeshes(const std::string& fileName) {
  val result = val::object();
  try {
    gMeshes = qvrjson::CJsonSource::Open(fileName, std::move(gInput));
  } catch (...) {
    gInput = FileImage();
    result.set("failure", ReasonFor(std::current_exception()).Text());
    return result;
  }
  val meshes = val::array();
  for (const StMeshOutline& outline : MeshOutlines(*gMeshes)) {
    val mesh = val::object();
    mesh.set("line", outline.line);
    mesh.set("name", BytesValue(outline.name));
    mesh.set("vertexCount", outline.vertexCount);
    mesh.set("vectors", static_cast<double>(outline.vectors));
    mesh.set("lineNodes", static_cast<double>(outline.lineNodes));
    meshes.call<void>("push", mesh);
  }
  result.set("meshes", meshes);
  return result;
}

template <typename T>
val TypedCopy(const char* type, const std::vector<T>& values) {
  return val::global(type).new_(emscripten::typed_memory_view(values.size(), values.data()));
}

// The data of one mesh of the file OpenMeshes keeps, or null when it keeps none.
val MeshGeometryValue(double record) {
  if (gMeshes == nullptr || !(record >= 0) || record >= static_cast<double>(gMeshes->MeshCount())) {
    return val::null();
  }
  const StMeshGeometry geometry = MeshGeometry(*gMeshes, static_cast<std::size_t>(record));
  val result = val::object();
  result.set("vectorsA", TypedCopy("Float32Array", geometry.vectorsA));
  result.set("vectorsB", TypedCopy("Float32Array", geometry.vectorsB));
  val links = val::array();
  for (const StMeshLinks& kind : geometry.links) {
    val entry = val::object();
    entry.set("kind", kind.kind);
    entry.set("verticesPerEntry", kind.verticesPerEntry);
    entry.set("vertices", TypedCopy("Uint32Array", kind.vertices));
    links.call<void>("push", entry);
  }
  result.set("links", links);
  result.set("lineNodes", TypedCopy("Float32Array", geometry.lineNodes));
  val names = val::array();
  for (const std::string& name : geometry.lineNodeNames) {
    names.call<void>("push", BytesValue(name));
  }
  result.set("lineNodeNames", names);
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(qvrcore) {
  emscripten::function("reserveInput", &ReserveInput);
  emscripten::function("convert", &Convert);
  emscripten::function("openTree", &OpenTree);
  emscripten::function("treeChildren", &TreeChildren);
  emscripten::function("closeTree", &CloseTree);
  emscripten::function("treeTable", &TreeTable);
  emscripten::function("treeBytes", &TreeBytes);
  emscripten::function("tagJson", &TagJson);
  emscripten::function("dumpJson", &DumpJson);
  emscripten::function("buildJson", &BuildJson);
  emscripten::function("reserveSecondInput", &ReserveSecondInput);
  emscripten::function("checkJson", &CheckJson);
  emscripten::function("diffFiles", &DiffFiles);
  emscripten::function("openMeshes", &OpenMeshes);
  emscripten::function("meshGeometry", &MeshGeometryValue);
}
