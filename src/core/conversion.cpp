/*
 * Turns a cloth file image in memory into version-2 bytes, or finds that it is version 2 already.
 * Both routes, one returning a payload and one streaming into a sink, set up a StClothFile, pass
 * it through DecodeForConversion and encode its document only when that returns true. A failure in
 * decoding or encoding is not caught for good here: it reaches the caller as an exception, so
 * kFailed is never returned by these functions. The small text helpers supply outcome words and
 * output file names.
 */
#include "core/conversion.h"

#include <utility>

#include "document/cloth_document.h"
#include "writer/document_encoding.h"

const char* OutcomeWord(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kConverted:
      return "converted";
    case FileOutcome::kAlreadyFormatted:
      return "already";
    // Shares the return below the switch, which also serves a value outside the enumerators.
    case FileOutcome::kFailed:
      break;
  }
  return "failed";
}

std::string ReplaceFirst(const std::string& text, const std::string& pattern,
                         const std::string& replacement) {
  std::string copy = text;
  const std::size_t found = copy.find(pattern);
  if (found != std::string::npos) {
    copy.replace(found, pattern.size(), replacement);
  }
  return copy;
}

std::string OutputNameFor(const std::string& fileName) {
  const std::string renamed = ReplaceFirst(fileName, ".qvr", "_reformat.qvr");
  // The replacement is longer than the pattern, so an unchanged name can only mean that ".qvr" was
  // not found. "a.qvr" gives "a_reformat.qvr", and "a" gives "a_reformat.qvr" by appending.
  return renamed == fileName ? fileName + "_reformat.qvr" : renamed;
}

bool DecodeForConversion(StClothFile& file, CConsole& console) {
  try {
    file.LoadImage(console, TreeReading::kBareLeavesInRuns);
  } catch (...) {
    // The document can outlive a failed load, and its version as set by then decides. The null
    // test comes first because loading may throw before there is a document.
    if (file.document != nullptr && file.document->formatVersion == 2) {
      return false;
    }
    throw;
  }
  return file.document->formatVersion != 2;
}

StConversion ConvertImage(const std::string& displayPath, std::span<const std::uint8_t> image,
                          CConsole& console, const StLimits& limits) {
  StConversion conversion = DecodeAndEncodeImage(displayPath, image, console, limits);
  if (conversion.outcome == FileOutcome::kAlreadyFormatted) {
    console.Out(kAlreadyFormattedLine);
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
  if (!DecodeForConversion(file, console)) {
    return StConversion{FileOutcome::kAlreadyFormatted, {}};
  }
  return StConversion{FileOutcome::kConverted, EncodeClothFile(file.document, console)};
}

FileOutcome ConvertImageToSink(const std::string& displayPath, FileImage image, COutputSink& sink,
                               CConsole& console, const StLimits& limits,
                               StConversionNotes* notes) {
  // `image` is this function's own parameter, so the room handed back to it is released when the
  // call ends.
  return ConvertLentImageToSink(displayPath, image, sink, console, limits, notes);
}

FileOutcome ConvertLentImageToSink(const std::string& displayPath, FileImage& image,
                                   COutputSink& sink, CConsole& console, const StLimits& limits,
                                   StConversionNotes* notes) {
  StClothFile file;
  file.path = displayPath;
  file.fileImage = std::move(image);
  file.limits = limits;
  // The room goes back however this ends; the document, which views it, ends with `file`,
  // before anything can be read into it again.
  const CLentImage giveBack(file.fileImage, image);
  if (!DecodeForConversion(file, console)) {
    return FileOutcome::kAlreadyFormatted;
  }
  // Reached only after a successful decode of a file to convert, so for a version-2 file or a
  // failed decode `*notes` keeps what the caller had in it.
  if (notes != nullptr) {
    *notes = NotesOf(*file.document);
  }
  EncodeClothToSink(file.document, sink, console);
  return FileOutcome::kConverted;
}
