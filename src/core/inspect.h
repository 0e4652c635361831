#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/carried_over.h"
#include "core/reason.h"
#include "document/cloth_file.h"
#include "document/tag.h"
#include "format/console.h"

// A SimMesh or SimLine of an inspected file, with what of its payload decodes.
struct StMeshSummary {
  std::uint64_t offset = 0;
  bool line = false;
  std::optional<std::string> name;  // the string-table entry of the tag's name index
  std::optional<std::uint32_t> vertexCount;
};

// How much of a file an inspection decodes.
enum class InspectPayloads {
  // The headers, and the few payloads of the summary: meshes, the string and node tables.
  kHeadersOnly,
  // Every payload, as a conversion decodes it, so that the summary can tell what an output
  // would not carry over. Where that fails, the headers alone, as kHeadersOnly.
  kDecodeAll,
};

// One file's tag tree as the converter's reader reads its headers, a summary of what it holds,
// and the failure that stopped the reading, if any.
struct StInspection {
  std::string path;
  std::uint64_t bytes = 0;
  StClothFile file;             // holds the image and the tree
  const StTag* root = nullptr;  // none when not even the root's header was read
  std::uint32_t version = 1;    // 2 when the tree holds a tag only version-2 files have
  std::map<std::uint32_t, std::uint64_t> tagCounts;  // by type, over the tree as read
  std::vector<StMeshSummary> meshes;                 // in file order
  // The tables' entries, where the file has the table and it decodes.
  std::optional<std::vector<std::string>> strings;
  std::optional<std::vector<std::string>> nodeNames;
  // Of a version-1 file decoded whole: the tags a conversion writes bare. Unknown otherwise.
  std::optional<std::vector<StNotCarriedOver>> notCarriedOver;
  // Of the same: the tags whose decoding read past their end.
  std::optional<std::vector<StReadPastEnd>> readsPastEnd;
  // Of a version-1 file whose tree reads but whose payloads do not decode: why.
  std::optional<StReason> decodeFailure;
  std::optional<StReason> error;

  // The fourth header word of the root or a container, when it could be read.
  std::optional<std::uint32_t> ChildCount(const StTag& tag) const;
  // A tag's size words as the file has them.
  struct StSizes {
    std::uint32_t sSize = 0;
    std::uint32_t sTotalSize = 0;
  };
  StSizes SizesOf(const StTag& tag) const;
};

// Inspects a file image. Never throws for what the file holds.
StInspection Inspect(const std::string& path, FileImage image,
                     InspectPayloads payloads = InspectPayloads::kHeadersOnly);

struct StInspectionTextOptions {
  bool withTree = true;
  int maxDepth = -1;  // the tree down to this depth (0: the root alone), or all of it
};

// The tree one tag per line, indented by depth, then the summary (the version only when the root
// was read), then the error line if any; offsets in decimal and in hex, names from the file with
// their control bytes visible.
std::string InspectionText(const StInspection& inspection,
                           const StInspectionTextOptions& options = {});

// An offset as users look it up in a file: "416 (0x1a0)".
std::string OffsetText(std::uint64_t offset);
