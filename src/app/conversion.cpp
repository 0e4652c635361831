#include "app/conversion.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "document/cloth_document.h"
#include "document/cloth_file.h"
#include "platform/platform.h"
#include "writer/cloth_writer.h"

namespace {

constexpr const char* kAlreadyFormatted = "\n{QVR Conv} File is already formatted.\n";

// Decodes the file image and tells whether it needs converting. A file whose headers hold a tag
// that only version-2 files have is one, even when its payloads do not decode with the version-1
// layouts: such a failure means "already formatted", not "broken".
bool DecodeVersion1(StClothFile& file, CConsole& console) {
  try {
    file.LoadImage(console);
  } catch (...) {
    if (file.document != nullptr && file.document->formatVersion == 2) {
      return false;
    }
    throw;
  }
  return file.document->formatVersion != 2;
}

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

std::string ReplaceFirst(const std::string& text, const std::string& pattern,
                         const std::string& replacement) {
  std::string copy = text;
  const std::size_t found = copy.find(pattern);
  if (found != std::string::npos) {
    copy.replace(found, pattern.size(), replacement);
  }
  return copy;
}

std::string OutputPathFor(const std::string& inputPath) {
  std::size_t nameStart = 0;
  for (std::size_t i = inputPath.size(); i > 0; --i) {
    if (platform::IsPathSeparator(inputPath[i - 1])) {
      nameStart = i;
      break;
    }
  }
  const std::string directory = inputPath.substr(0, nameStart);
  const std::string name = inputPath.substr(nameStart);
  const std::string renamed = ReplaceFirst(name, ".qvr", "_reformat.qvr");
  return directory + (renamed == name ? name + "_reformat.qvr" : renamed);
}

StConversion ConvertImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                          CConsole& console, const StLimits& limits) {
  StConversion conversion = DecodeAndEncodeImage(displayPath, image, console, limits);
  if (conversion.outcome == FileOutcome::kAlreadyFormatted) {
    console.Out(kAlreadyFormatted);
  }
  return conversion;
}

StConversion DecodeAndEncodeImage(const std::string& displayPath,
                                  std::span<const std::uint8_t> image, CConsole& console,
                                  const StLimits& limits) {
  StClothFile file;
  file.path = displayPath;
  file.fileImage.assign(image.begin(), image.end());
  file.limits = limits;
  if (!DecodeVersion1(file, console)) {
    return StConversion{FileOutcome::kAlreadyFormatted, {}};
  }
  return StConversion{FileOutcome::kConverted, EncodeClothFile(file.document, console)};
}

FileOutcome ConvertFile(const std::string& path, CConsole& console, DocumentEnd documentEnd) {
  StClothFile file;
  file.path = path;
  // Read through the platform, which reaches every name and length the file system holds.
  if (!platform::ReadWholeFile(path, file.fileImage)) {
    throw std::runtime_error("the file cannot be read");
  }
  if (!DecodeVersion1(file, console)) {
    console.Out(kAlreadyFormatted);
    return FileOutcome::kAlreadyFormatted;
  }
  const std::string outputPath = OutputPathFor(path);
  if (!WriteClothFile(outputPath, file.document, console)) {
    return FileOutcome::kFailed;
  }
  console.Out(Format("\n{QVR Conv} File reformat saved to '%s\n'", outputPath.c_str()));
  if (documentEnd == DocumentEnd::kLeftToProcessEnd) {
    LeaveToProcessEnd(std::move(file.document));
  }
  return FileOutcome::kConverted;
}
