#include "core/inspect.h"

#include "document/cloth_document.h"
#include "format/tag_types.h"
#include "format/visible_text.h"

namespace {

// The root and the containers carry a fourth header word.
bool HoldsChildCount(const StTag& tag, const StTag& root) {
  return &tag == &root || IsContainerType(tag.eType);
}

// The mesh's name index and vertex count, decoded by the converter's own mesh decoding, and its
// name from the string table, each where it decodes.
StMeshSummary SummarizeMesh(CGameCloth& document, StTag& tag) {
  StMeshSummary summary{tag.FilePosition(), tag.eType == kTagSimLine, std::nullopt, std::nullopt};
  try {
    document.DecodeTag(&tag);
  } catch (...) {
    return summary;
  }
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

void Summarize(StInspection& inspection) {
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
  WalkInspected(*document.rootTag, 0, visit);

  // The string table as the reader takes it: from the root's first StrTbl child.
  for (StTag& child : document.rootTag->Children()) {
    if (child.eType == kTagStrTbl) {
      try {
        document.DecodeTag(&child);
      } catch (...) {
        document.stringTable.clear();
      }
      break;
    }
  }
  for (StTag* mesh : meshes) {
    inspection.meshes.push_back(SummarizeMesh(document, *mesh));
  }
}

std::string TagLine(const StInspection& inspection, const StTag& tag, int depth) {
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  const StInspection::StSizes sizes = inspection.SizesOf(tag);
  line += std::to_string(tag.FilePosition()) + " " + TagTypeText(tag.eType) + " (" +
          std::to_string(tag.eType) + ") sSize " + std::to_string(sizes.sSize) + " sTotalSize " +
          std::to_string(sizes.sTotalSize);
  if (const auto count = inspection.ChildCount(tag)) {
    line += " children " + std::to_string(*count);
  }
  return line + "\n";
}

}  // namespace

std::optional<std::uint32_t> StInspection::ChildCount(const StTag& tag) const {
  if (root == nullptr || !HoldsChildCount(tag, *root)) {
    return std::nullopt;
  }
  const FileImage& image = file.fileImage;
  const std::uint64_t at = tag.FilePosition() + 12;
  if (at + 4 > image.size()) {
    return std::nullopt;
  }
  return CCursor(image).U32At(at);
}

StInspection::StSizes StInspection::SizesOf(const StTag& tag) const {
  const CGameCloth::StHeaderWords header = file.document->HeaderOf(tag);
  return StSizes{header.sSize, header.sTotalSize};
}

StInspection Inspect(const std::string& path, FileImage image) {
  StInspection inspection;
  inspection.path = path;
  inspection.bytes = image.size();
  inspection.file.path = path;
  inspection.file.fileImage = std::move(image);
  // The reader's lines are not shown. The document keeps a reference to this console, which is
  // not used once the summary below is made.
  CConsole quiet(CConsole::Mode::kCapture);
  try {
    inspection.file.LoadHeaders(quiet);
  } catch (...) {
    inspection.error = ReasonFor(std::current_exception());
  }
  if (inspection.file.document != nullptr && inspection.file.document->rootTag != nullptr) {
    inspection.root = inspection.file.document->rootTag.get();
    Summarize(inspection);
  }
  return inspection;
}

std::string InspectionText(const StInspection& inspection) {
  std::string text;
  if (inspection.root != nullptr) {
    auto visit = [&](const StTag& tag, int depth) { text += TagLine(inspection, tag, depth); };
    WalkInspected(*inspection.root, 0, visit);
  }
  text += "\nfile size: " + std::to_string(inspection.bytes) + " bytes\n";
  // A file that does not even begin with a root has no version to tell.
  if (inspection.root != nullptr) {
    text += "format version: " + std::to_string(inspection.version) + "\n";
  }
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
      const std::string name =
          mesh.name ? std::string(1, '"').append(VisibleText(*mesh.name)).append(1, '"')
                    : std::string("unknown");
      text += std::string("  ") + (mesh.line ? "SimLine" : "SimMesh") + " at " +
              std::to_string(mesh.offset) + ": name " + name + ", vertexCount " +
              (mesh.vertexCount ? std::to_string(*mesh.vertexCount) : std::string("unknown")) +
              "\n";
    }
  }
  if (inspection.error.has_value()) {
    text += "error: " + VisibleText(inspection.error->Text()) + "\n";
  }
  return text;
}
