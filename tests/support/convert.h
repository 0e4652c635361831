#pragma once

#include <memory>
#include <string>

#include "app/conversion.h"
#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "support/tag_builder.h"

// Test support: one conversion in memory with the console captured.
namespace qvrtest {

struct Converted {
  FileOutcome outcome = FileOutcome::kFailed;
  bool threw = false;  // the conversion failed with an exception, as the driver would catch it
  Bytes output;
  std::string out;  // standard output lines
  std::string err;  // standard error lines
};

// A decoded document with its console; decoding failures leave as exceptions.
struct Loaded {
  CConsole console{CConsole::Mode::kCapture};
  StClothFile file;
  CGameCloth& document() { return *file.document; }
  StTag& root() { return *file.document->rootTag; }
};
std::unique_ptr<Loaded> LoadDocument(const Bytes& input);

Converted Convert(const Bytes& input, const std::string& path = "in.qvr",
                  std::uint64_t maxOutputBytes = 0xFFFFFFFFu);

}  // namespace qvrtest
