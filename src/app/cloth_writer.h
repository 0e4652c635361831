#pragma once

#include <memory>
#include <span>
#include <string>

#include "encoding/output_sink.h"
#include "format/console.h"
#include "platform/platform.h"

class CGameCloth;

// A temporary file that becomes the output once complete, as the sink of a streamed output.
class CAtomicFileSink final : public COutputSink {
 public:
  explicit CAtomicFileSink(platform::CAtomicFile& fileRef) : file_(fileRef) {}

  void Append(std::span<const std::uint8_t> bytes) override { file_.Append(bytes); }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    file_.Overwrite(offset, bytes);
  }

 private:
  platform::CAtomicFile& file_;
};

// One write of one output file.
class CClothWriter {
 public:
  CClothWriter(std::string outputPathValue, std::shared_ptr<CGameCloth> documentRef)
      : outputPath(std::move(outputPathValue)), document(std::move(documentRef)) {}

  // Encodes the document into a temporary file beside the output, chunk by chunk as the tags are
  // encoded, and renames it over the output once it is complete and synced. False, after the
  // writer's line, when the file could not be written; an exception of the encoders leaves the
  // same way. Either way nothing is left behind.
  bool Write(CConsole& console);

  std::string outputPath;
  std::shared_ptr<CGameCloth> document;
};

bool WriteClothFile(const std::string& outputPath, std::shared_ptr<CGameCloth> document,
                    CConsole& console);
