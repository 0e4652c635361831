#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "format/console.h"
#include "format/limits.h"

// A file as its JSON form describes it: the version-2 document it reads as. A version-2 file is
// read as it stands; a version-1 file is converted in memory first and its output read back, so
// that a file and its conversion have one JSON form.

namespace qvrjson {

// Console text of the reading and writing that the JSON commands do not show.
class CQuietConsole {
 public:
  CConsole& Console() { return console_; }

 private:
  CConsole console_{CConsole::Mode::kDiscard};
};

class CJsonSource {
 public:
  // Reads the image (taken over). A file that does not read or convert leaves as an exception,
  // worded by ReasonFor.
  static std::unique_ptr<CJsonSource> Open(const std::string& displayPath, FileImage image,
                                           const StLimits& limits = {});

  const CGameCloth& Document() const { return *file_.document; }
  const StTag& Root() const { return *file_.document->rootTag; }
  // Whether the file was of version 1, and converted to be read.
  bool Converted() const { return converted_; }
  // The version-2 bytes the document was read from.
  std::span<const std::uint8_t> Image() const { return file_.fileImage; }

  std::size_t MeshCount() const { return file_.document->meshRecords.size(); }
  const StSimMesh& Mesh(std::size_t record) const { return *file_.document->meshRecords[record]; }
  // The SimMesh or SimLine tag that made the record.
  const StTag& TagOf(std::size_t record) const { return *tagOfRecord_[record]; }
  // The tag types (bit eType) of the tags that belong to the record, its own among them.
  std::uint64_t TypesOf(std::size_t record) const { return typesOfRecord_[record]; }

 private:
  CJsonSource() = default;
  void Describe();

  CQuietConsole quiet_;
  StClothFile file_;
  bool converted_ = false;
  std::vector<const StTag*> tagOfRecord_;
  std::vector<std::uint64_t> typesOfRecord_;
};

}  // namespace qvrjson
