#include "json/json_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "encoding/output_sink.h"
#include "json/json_form.h"
#include "writer/document_encoding.h"

namespace qvrjson {

namespace {

// A conversion's output written straight into the image it is read back from: room for about
// the input's size is taken ahead, its pages touched only as the output fills them, and grows
// only for an output larger than that.
class CImageSink final : public COutputSink {
 public:
  explicit CImageSink(std::size_t expected) { image_.reserve(expected); }

  void Append(std::span<const std::uint8_t> bytes) override {
    const std::size_t at = image_.size();
    image_.resize(at + bytes.size());  // unset, then filled
    std::memcpy(image_.data() + at, bytes.data(), bytes.size());
  }
  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::memcpy(image_.data() + offset, bytes.data(), bytes.size());
  }

  FileImage Take() { return std::move(image_); }

 private:
  FileImage image_;
};

}  // namespace

std::unique_ptr<CJsonSource> CJsonSource::Open(const std::string& displayPath, FileImage image,
                                               const StLimits& limits) {
  std::unique_ptr<CJsonSource> source(new CJsonSource());
  CConsole& console = source->quiet_.Console();
  StClothFile& file = source->file_;
  file.path = displayPath;
  file.fileImage = std::move(image);
  file.limits = limits;
  // The headers tell the version: a tree that holds a tag only version 2 has is read as version
  // 2, anything else converted first.
  file.LoadHeaders(console);
  if (file.document->formatVersion != 2) {
    file.document->DecodePayloads();
    // A conversion's output is about as large as its input.
    const std::size_t inputBytes = file.fileImage.size();
    CImageSink output(inputBytes + inputBytes / 8 + (std::size_t{1} << 20));
    EncodeClothToSink(file.document, output, console);
    // The input and its document go before the output is read.
    file.document.reset();
    file.fileImage = FileImage();
    file.fileImage = output.Take();
    source->converted_ = true;
    file.LoadHeaders(console);
  }
  file.document->DecodeVersion2Payloads();
  source->Describe();
  return source;
}

void CJsonSource::Describe() {
  const std::size_t records = file_.document->meshRecords.size();
  tagOfRecord_.assign(records, nullptr);
  typesOfRecord_.assign(records, 0);
  // Pre-order with a list of its own: the reader bounds the depth, but a walk needs no stack.
  std::vector<const StTag*> pending = {file_.document->rootTag.get()};
  while (!pending.empty()) {
    const StTag* tag = pending.back();
    pending.pop_back();
    if (tag->simMesh != nullptr) {
      const std::uint32_t record = tag->simMesh->recordIndex;
      if (tag->eType < 64) {
        typesOfRecord_[record] |= TypeBit(tag->eType);
      }
      if ((tag->eType == kTagSimMesh || tag->eType == kTagSimLine) &&
          tagOfRecord_[record] == nullptr) {
        tagOfRecord_[record] = tag;
      }
    }
    const std::span<const StTag> children = tag->Children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.push_back(&*child);
    }
  }
}

}  // namespace qvrjson
