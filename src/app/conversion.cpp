#include "app/conversion.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/cloth_writer.h"
#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "format/visible_text.h"
#include "platform/platform.h"

namespace {

// Keeps the document alive to the end of the process. Under the sanitizers it is released as
// always, so that their leak check still accounts for every allocation.
void LeaveToProcessEnd(std::shared_ptr<CGameCloth> document) {
#ifdef QVR_PLAIN_ALLOCATION
  document.reset();
#else
  static auto* const kept = new std::vector<std::shared_ptr<CGameCloth>>();
  kept->push_back(std::move(document));
#endif
}

}  // namespace

std::string OutputPathFor(const std::string& inputPath) {
  std::size_t nameStart = 0;
  for (std::size_t i = inputPath.size(); i > 0; --i) {
    if (platform::IsPathSeparator(inputPath[i - 1])) {
      nameStart = i;
      break;
    }
  }
  return inputPath.substr(0, nameStart) + OutputNameFor(inputPath.substr(nameStart));
}

namespace {

// Why a path names no file to read, if it does not.
std::optional<std::string> NotAnInput(const std::string& path) {
  const platform::PathKind kind = platform::StatusOf(path).kind;
  if (kind == platform::PathKind::kMissing) {
    return "no such file";
  }
  if (kind == platform::PathKind::kFolder) {
    return "is a folder, not a file";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadInputFile(const std::string& path, FileImage& image) {
  if (auto why = NotAnInput(path)) {
    return why;
  }
  // Read through the platform, which reaches every name and length the file system holds.
  std::string failure;
  if (!platform::ReadWholeFile(path, image, &failure)) {
    return "cannot be read: " + failure;
  }
  return std::nullopt;
}

std::optional<std::string> OpenInputFile(const std::string& path, platform::CInputFile& file) {
  if (auto why = NotAnInput(path)) {
    return why;
  }
  std::string failure;
  if (!file.Open(path, failure)) {
    return "cannot be read: " + failure;
  }
  return std::nullopt;
}

FileOutcome ConvertFile(const std::string& path, CConsole& console, DocumentEnd documentEnd,
                        std::string* writeFailure) {
  StClothFile file;
  file.path = path;
  if (const auto failure = ReadInputFile(path, file.fileImage)) {
    throw std::runtime_error(*failure);
  }
  if (!DecodeForConversion(file, console)) {
    console.Out(kAlreadyFormattedLine);
    return FileOutcome::kAlreadyFormatted;
  }
  const std::string outputPath = OutputPathFor(path);
  if (!WriteClothFile(outputPath, file.document, console, writeFailure)) {
    return FileOutcome::kFailed;
  }
  console.Out(
      Format("\n{QVR Conv} File reformat saved to '%s\n'", VisibleText(outputPath).c_str()));
  if (documentEnd == DocumentEnd::kLeftToProcessEnd) {
    LeaveToProcessEnd(std::move(file.document));
  }
  return FileOutcome::kConverted;
}
