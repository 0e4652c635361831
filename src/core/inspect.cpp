#include "core/inspect.h"

#include <cstdio>

#include "document/cloth_document.h"
#include "format/tag_types.h"
#include "format/visible_text.h"

namespace {

class CNoLines final : public CConsoleWriter {
 public:
  void Write(ConsoleStream, std::string_view) override {}
  void Flush() override {}
};

// The root and the containers carry a fourth header word.
bool HoldsChildCount(const StTag& tag, const StTag& root) {
  return &tag == &root || IsContainerType(tag.eType);
}

// The summary of a mesh whose record is filled: its vertex count, and its name from the string
// table where the index leads to an entry.
StMeshSummary SummaryOfRecord(const CGameCloth& document, const StTag& tag) {
  StMeshSummary summary{tag.FilePosition(), tag.eType == kTagSimLine, std::nullopt, std::nullopt};
  if (tag.simMesh == nullptr) {
    return summary;
  }
  summary.vertexCount = tag.simMesh->vertexCount;
  const std::int32_t index = tag.simMesh->nameIndex;
  if (index >= 0 && static_cast<std::size_t>(index) < document.stringTable.size()) {
    summary.name = document.stringTable[static_cast<std::size_t>(index)];
  }
  return summary;
}

// Of a tree read by its headers alone: the mesh's own payload decoded by the converter's mesh
// decoding, as far as it decodes.
StMeshSummary SummarizeMesh(CGameCloth& document, StTag& tag) {
  try {
    document.DecodeTag(&tag);
  } catch (...) {
    return StMeshSummary{tag.FilePosition(), tag.eType == kTagSimLine, std::nullopt, std::nullopt};
  }
  return SummaryOfRecord(document, tag);
}

// Decodes a table of a tree read by its headers alone, as the reader takes it: the root's first
// child of its type. False when the file has none or it does not decode.
bool DecodeTable(CGameCloth& document, std::uint32_t eType) {
  for (StTag& child : document.rootTag->Children()) {
    if (child.eType == eType) {
      try {
        document.DecodeTag(&child);
        return true;
      } catch (...) {
        return false;
      }
    }
  }
  return false;
}

bool HasRootChildOfType(const StTag& root, std::uint32_t eType) {
  for (const StTag& child : root.Children()) {
    if (child.eType == eType) {
      return true;
    }
  }
  return false;
}

void Summarize(StInspection& inspection, bool decoded) {
  CGameCloth& document = *inspection.file.document;
  std::vector<StTag*> meshes;
  auto visit = [&](StTag& tag, int) {
    ++inspection.tagCounts[tag.eType];
    if (tag.eType == kTagCopyNode || tag.eType == kTagCollection) {
      inspection.version = 2;
    }
    if (tag.eType == kTagSimMesh || tag.eType == kTagSimLine) {
      meshes.push_back(&tag);
    }
  };
  WalkPreOrder(*document.rootTag, 0, visit);

  // The node table first, then the strings, as the reader decodes them.
  const bool nodesRead = decoded ? HasRootChildOfType(*document.rootTag, kTagNodeTbl)
                                 : DecodeTable(document, kTagNodeTbl);
  const bool stringsRead = decoded ? HasRootChildOfType(*document.rootTag, kTagStrTbl)
                                   : DecodeTable(document, kTagStrTbl);
  if (!stringsRead) {
    document.stringTable.clear();
  }
  for (StTag* mesh : meshes) {
    inspection.meshes.push_back(decoded ? SummaryOfRecord(document, *mesh)
                                        : SummarizeMesh(document, *mesh));
  }
  if (stringsRead) {
    inspection.strings = document.stringTable;
  }
  if (nodesRead) {
    std::vector<std::string> names;
    names.reserve(document.nodeTable.size());
    for (const StNode& node : document.nodeTable) {
      names.emplace_back(node.name);
    }
    inspection.nodeNames = std::move(names);
  }
  if (decoded && inspection.version == 1) {
    StConversionNotes notes = NotesOf(document);
    inspection.notCarriedOver = std::move(notes.notCarriedOver);
    inspection.readsPastEnd = std::move(notes.readsPastEnd);
  }
}

std::string TagLine(const StInspection& inspection, const StTag& tag, int depth) {
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  const StInspection::StSizes sizes = inspection.SizesOf(tag);
  line += OffsetText(tag.FilePosition()) + " " + TagTypeText(tag.eType) + " (" +
          std::to_string(tag.eType) + ") sSize " + std::to_string(sizes.sSize) + " sTotalSize " +
          std::to_string(sizes.sTotalSize);
  if (const auto count = inspection.ChildCount(tag)) {
    line += " children " + std::to_string(*count);
  }
  return line + "\n";
}

// The tree down to a depth; the deepest tags shown keep their child count.
void AppendTree(const StInspection& inspection, const StTag& tag, int depth, int maxDepth,
                std::string& text) {
  text += TagLine(inspection, tag, depth);
  if (maxDepth >= 0 && depth >= maxDepth) {
    return;
  }
  for (const StTag& child : tag.Children()) {
    AppendTree(inspection, child, depth + 1, maxDepth, text);
  }
}

// Built by appending: GCC 12 at -O3 reports a false overlap for a literal plus a string here.
std::string Quoted(const std::string& text) {
  return std::string(1, '"').append(VisibleText(text)).append(1, '"');
}

// A table's entries, one a line with its index.
void AppendTable(const char* title, const std::optional<std::vector<std::string>>& entries,
                 std::string& text) {
  if (!entries.has_value()) {
    return;
  }
  text += std::string(title) + ": " + std::to_string(entries->size()) +
          (entries->size() == 1 ? " entry\n" : " entries\n");
  for (std::size_t i = 0; i < entries->size(); ++i) {
    text += "  " + std::to_string(i) + " " + Quoted((*entries)[i]) + "\n";
  }
}

}  // namespace

std::string OffsetText(std::uint64_t offset) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(offset));
  return std::to_string(offset) + " (0x" + hex + ")";
}

std::optional<std::uint32_t> StInspection::ChildCount(const StTag& tag) const {
  if (root == nullptr || !HoldsChildCount(tag, *root)) {
    return std::nullopt;
  }
  const FileImage& image = file.fileImage;
  const std::uint64_t at = tag.FilePosition() + kChildCountWord;
  const CCursor cursor(image);
  if (!cursor.HoldsInImage(at, sizeof(std::uint32_t))) {
    return std::nullopt;
  }
  return cursor.ImageU32At(at);
}

StInspection::StSizes StInspection::SizesOf(const StTag& tag) const {
  const CGameCloth::StHeaderWords header = file.document->HeaderOf(tag);
  return StSizes{header.sSize, header.sTotalSize};
}

StInspection Inspect(const std::string& path, FileImage image, InspectPayloads payloads) {
  StInspection inspection;
  inspection.path = path;
  inspection.bytes = image.size();
  inspection.file.path = path;
  inspection.file.fileImage = std::move(image);
  // The reader's lines are not shown, nor kept: a file of many odd tags has a line for each. The
  // document keeps a reference to this console, which is not used once the summary is made.
  CNoLines none;
  CConsole quiet(none);
  bool decoded = false;
  std::optional<StReason> decodeFailure;
  if (payloads == InspectPayloads::kDecodeAll) {
    try {
      inspection.file.LoadImage(quiet);
      decoded = true;
    } catch (...) {
      decodeFailure = ReasonFor(std::current_exception());
    }
  }
  if (!decoded) {
    try {
      inspection.file.LoadHeaders(quiet);
    } catch (...) {
      inspection.error = ReasonFor(std::current_exception());
    }
  }
  if (inspection.file.document != nullptr && inspection.file.document->rootTag != nullptr) {
    inspection.root = inspection.file.document->rootTag.get();
    Summarize(inspection, decoded);
  }
  // A tree that does not read has its own error; a version-2 file is not decoded as version 1.
  if (!inspection.error.has_value() && inspection.version == 1) {
    inspection.decodeFailure = std::move(decodeFailure);
  }
  return inspection;
}

std::string InspectionText(const StInspection& inspection, const StInspectionTextOptions& options) {
  std::string text;
  if (inspection.root != nullptr && options.withTree) {
    AppendTree(inspection, *inspection.root, 0, options.maxDepth, text);
    text += "\n";
  }
  text += "file size: " + std::to_string(inspection.bytes) + " bytes\n";
  // A file that does not even begin with a root has no version to tell.
  if (inspection.root != nullptr) {
    text += "format version: " + std::to_string(inspection.version) + "\n";
  }
  AppendTable("string table", inspection.strings, text);
  AppendTable("node table", inspection.nodeNames, text);
  if (!inspection.tagCounts.empty()) {
    text += "tags:\n";
    for (const auto& [type, count] : inspection.tagCounts) {
      text += "  " + TagTypeText(type) + " (" + std::to_string(type) +
              "): " + std::to_string(count) + "\n";
    }
  }
  if (!inspection.meshes.empty()) {
    text += "meshes:\n";
    for (const StMeshSummary& mesh : inspection.meshes) {
      // A name from the file is shown quoted, its control bytes made visible.
      const std::string name = mesh.name ? Quoted(*mesh.name) : std::string("unknown");
      text += std::string("  ") + (mesh.line ? "SimLine" : "SimMesh") + " at " +
              OffsetText(mesh.offset) + ": name " + name + ", vertexCount " +
              (mesh.vertexCount ? std::to_string(*mesh.vertexCount) : std::string("unknown")) +
              "\n";
    }
  }
  if (inspection.notCarriedOver.has_value()) {
    std::uint64_t tags = 0;
    for (const StNotCarriedOver& group : *inspection.notCarriedOver) {
      tags += group.count;
    }
    text +=
        "tags not carried over: " + (tags == 0 ? std::string("none") : std::to_string(tags)) + "\n";
    for (const StNotCarriedOver& group : *inspection.notCarriedOver) {
      text += "  " + TagTypeText(group.eType) + " (" + std::to_string(group.eType) +
              "): " + std::to_string(group.count) + ", the first at " +
              OffsetText(group.firstOffset) + "\n";
    }
  }
  if (inspection.readsPastEnd.has_value() && !inspection.readsPastEnd->empty()) {
    text +=
        "tags that read past their end: " + std::to_string(inspection.readsPastEnd->size()) + "\n";
    for (const StReadPastEnd& read : *inspection.readsPastEnd) {
      text += "  " + TagTypeText(read.eType) + " at " + OffsetText(read.offset) + ": " +
              std::to_string(read.bytes) + (read.bytes == 1 ? " byte" : " bytes") +
              " past its end\n";
    }
  }
  if (inspection.decodeFailure.has_value()) {
    text += "does not convert: " + VisibleText(inspection.decodeFailure->Text()) + "\n";
  }
  if (inspection.error.has_value()) {
    text += "error: " + VisibleText(inspection.error->Text()) + "\n";
  }
  return text;
}
