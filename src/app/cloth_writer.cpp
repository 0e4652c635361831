/*
 * Encodes a cloth document into its output path and hands back the reason in words when the output
 * cannot be written. The sink settles its target on first use: Append, Overwrite and Commit all go
 * through Open, which gives the atomic file, or null when a stream was taken instead or something
 * failed. That choice then stands for the sink's life. A folder or stream failure stays in
 * failure_, after which further bytes are dropped and Commit returns it. Commit comes last, once
 * the encoder is done.
 */
#include "app/cloth_writer.h"

#include <algorithm>

#include "document/cloth_document.h"
#include "writer/document_encoding.h"

namespace {

// The folder part of a path, without its last separator unless that is the root's ("/", "C:\");
// empty for a bare name.
std::string FolderOf(const std::string& path) {
  // i is one past the character looked at, so the unsigned counter can stop at 0. In "out/a.qvr"
  // the separator is found at i = 4 and "out" is returned; in "/a.qvr" i is 1 and the "/" itself
  // is kept.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(path[i - 1])) {
      const bool root = i == 1 || path[i - 2] == ':';
      return path.substr(0, root ? i : i - 1);
    }
  }
  return std::string();
}

}  // namespace

CAtomicFileSink::CAtomicFileSink(std::string path, bool makeFolders, EStreamTarget streams)
    : path_(std::move(path)), makeFolders_(makeFolders), streams_(streams) {}

bool CAtomicFileSink::Streaming() {
  if (stream_.has_value()) {
    return true;
  }
  if (file_.has_value() || streams_ == EStreamTarget::kReplace) {
    return false;
  }
  // A name of a standard stream goes where the stream goes, even to a file.
  const std::optional<int> standard = platform::StandardStreamAt(path_);
  if (!standard.has_value() && platform::StatusOf(path_).kind != platform::PathKind::kOther) {
    return false;
  }
  // Set before the open is tried: a stream that fails to open still counts as the target, so Open
  // does not go on to put a file in its place.
  stream_.emplace();
  std::string why;
  if (!(standard.has_value() ? stream_->OpenStandardStream(*standard, why)
                             : stream_->Open(path_, why))) {
    failure_ = "cannot write " + path_ + ": " + why;
  }
  return true;
}

platform::CAtomicFile* CAtomicFileSink::Open() {
  if (!file_.has_value() && !failure_.has_value() && !Streaming()) {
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
  } else if (stream_.has_value() && !failure_.has_value()) {
    std::string why;
    if (streams_ == EStreamTarget::kWriteWhenComplete) {
      held_.insert(held_.end(), bytes.begin(), bytes.end());
    } else if (!stream_->Write(bytes, why)) {
      failure_ = "cannot write " + path_ + ": " + why;
    }
  }
}

void CAtomicFileSink::Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (platform::CAtomicFile* file = Open()) {
    file->Overwrite(offset, bytes);
  } else if (stream_.has_value() && !failure_.has_value()) {
    // Only bytes already held can be patched: with 12 held, 4 bytes at offset 8 fit, while at
    // offset 9 they would end at 13 and fail the output.
    if (streams_ != EStreamTarget::kWriteWhenComplete || offset + bytes.size() > held_.size()) {
      failure_ = "cannot write " + path_ + ": a stream is written from its start to its end";
      return;
    }
    std::copy(bytes.begin(), bytes.end(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

std::optional<std::string> CAtomicFileSink::Commit() {
  // Opening here as well lets an output that received no bytes still get its file or stream.
  platform::CAtomicFile* file = Open();
  if (file == nullptr) {
    if (stream_.has_value() && !failure_.has_value()) {
      std::string why;
      // With kWriteThrough held_ is empty here, as its bytes went out in Append, and the close is
      // what can still fail.
      if (!stream_->Write(held_, why) || !stream_->Close(why)) {
        failure_ = "cannot write " + path_ + ": " + why;
      }
      held_ = {};
    }
    return failure_;
  }
  if (file->Commit()) {
    return std::nullopt;
  }
  return "cannot write " + path_ + ": " + file->Failure();
}

bool CAtomicFileSink::WritesInto(std::FILE* stream) const {
  return stream_.has_value() && stream_->WritesInto(stream);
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
