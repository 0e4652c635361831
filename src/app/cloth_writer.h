#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "encoding/output_sink.h"
#include "format/console.h"
#include "platform/platform.h"

class CGameCloth;

// The output file of a conversion as the sink of its stream. Its temporary file is made when
// the first bytes arrive, so that a file that fails before any output, or needs no converting,
// makes nothing; with `makeFolders` the folders above the output are made then as well.
class CAtomicFileSink final : public COutputSink {
 public:
  explicit CAtomicFileSink(std::string path, bool makeFolders = false);

  void Append(std::span<const std::uint8_t> bytes) override;
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

  // Puts the complete output in place. When it cannot, nothing is left behind and the reason
  // comes back worded for users: "cannot write out/a_reformat.qvr: No space left on device".
  std::optional<std::string> Commit();

 private:
  platform::CAtomicFile* Open();

  std::string path_;
  bool makeFolders_;
  std::optional<platform::CAtomicFile> file_;
  std::optional<std::string> failure_;  // a folder that could not be made
};

// One write of one output file.
class CClothWriter {
 public:
  CClothWriter(std::string outputPathValue, std::shared_ptr<CGameCloth> documentRef)
      : outputPath(std::move(outputPathValue)), document(std::move(documentRef)) {}

  // Encodes the document into a temporary file beside the output, chunk by chunk as the tags are
  // encoded, and renames it over the output once it is complete and synced. False, after the
  // writer's line and with the reason in `failure`, when the file could not be written; an
  // exception of the encoders leaves the same way. Either way nothing is left behind.
  bool Write(CConsole& console);

  std::string outputPath;
  std::shared_ptr<CGameCloth> document;
  std::string failure;
};

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console, std::string* failure = nullptr);
