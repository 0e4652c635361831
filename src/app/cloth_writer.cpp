#include "app/cloth_writer.h"

#include "document/cloth_document.h"
#include "writer/document_encoding.h"

namespace {

// The folder part of a path, without its last separator unless that is the root's ("/", "C:\");
// empty for a bare name.
std::string FolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) {
      const bool root = i == 1 || path[i - 2] == ':';
      return path.substr(0, root ? i : i - 1);
    }
  }
  return std::string();
}

}  // namespace

CAtomicFileSink::CAtomicFileSink(std::string path, bool makeFolders)
    : path_(std::move(path)), makeFolders_(makeFolders) {}

platform::CAtomicFile* CAtomicFileSink::Open() {
  if (!file_.has_value() && !failure_.has_value()) {
    const std::string folder = FolderOf(path_);
    std::string why;
    if (makeFolders_ && !folder.empty() && !platform::MakeFolders(folder, why)) {
      failure_ = "cannot create the folder " + folder + ": " + why;
      return nullptr;
    }
    file_.emplace(path_);
  }
  return file_.has_value() ? &*file_ : nullptr;
}

void CAtomicFileSink::Append(std::span<const std::uint8_t> bytes) {
  if (platform::CAtomicFile* file = Open()) {
    file->Append(bytes);
  }
}

void CAtomicFileSink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (platform::CAtomicFile* file = Open()) {
    file->Overwrite(offset, bytes);
  }
}

std::optional<std::string> CAtomicFileSink::Commit() {
  platform::CAtomicFile* file = Open();
  if (file == nullptr) {
    return failure_;
  }
  if (file->Commit()) {
    return std::nullopt;
  }
  return "cannot write " + path_ + ": " + file->Failure();
}

bool CClothWriter::Write(CConsole& console) {
  // A file that cannot be created is still encoded to the end, into nothing: an encoding
  // failure must be reported as such, and before the writer's line.
  CAtomicFileSink sink(outputPath);
  EncodeClothToSink(document, sink, console);
  if (const auto why = sink.Commit()) {
    failure = *why;
    console.Out("\t{QVR Log} Cannot access QVR file");
    return false;
  }
  return true;
}

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console, std::string* failure) {
  CClothWriter writer(outputPath, std::move(document));
  const bool written = writer.Write(console);
  if (!written && failure != nullptr) {
    *failure = writer.failure;
  }
  return written;
}
