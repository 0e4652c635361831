#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoding/output_sink.h"
#include "format/console.h"
#include "platform/platform.h"

class CGameCloth;

// What an output sink does with a device, a pipe or a socket at its path.
enum class EStreamTarget : std::uint8_t {
  // Replaced by the file, as any other name is (qvrconv, which names its outputs itself).
  kReplace,
  // Written into once the output is complete, as cp would (an output whose sizes are patched
  // as it is made): a failure writes nothing into it. The output is held in memory meanwhile.
  kWriteWhenComplete,
  // Written into as the bytes come (an output that is only ever appended to).
  kWriteThrough,
};

// The output file of a conversion as the sink of its stream. Its temporary file is made when
// the first bytes arrive, so that a file that fails before any output, or needs no converting,
// makes nothing; with `makeFolders` the folders above the output are made then as well. A
// device, a pipe or a socket at the path is written into as `streams` says, never through a
// temporary file.
class CAtomicFileSink final : public COutputSink {
 public:
  explicit CAtomicFileSink(std::string path, bool makeFolders = false,
                           EStreamTarget streams = EStreamTarget::kReplace);

  void Append(std::span<const std::uint8_t> bytes) override;
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

  // Puts the complete output in place. When it cannot, nothing is left behind and the reason
  // comes back worded for users: "cannot write out/a_reformat.qvr: No space left on device".
  std::optional<std::string> Commit();

  // Whether the output is a stream that is the very file `stream` writes into (-o /dev/stdout);
  // known once bytes have arrived, until Commit closes it.
  bool WritesInto(std::FILE* stream) const;

 private:
  platform::CAtomicFile* Open();

  // Whether the path names a stream to write into; opens it the first time.
  bool Streaming();

  std::string path_;
  bool makeFolders_;
  EStreamTarget streams_;
  std::optional<platform::CAtomicFile> file_;
  std::optional<platform::COutputStreamFile> stream_;
  std::vector<std::uint8_t> held_;      // kWriteWhenComplete: the output so far
  std::optional<std::string> failure_;  // a folder that could not be made, a stream's failure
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
