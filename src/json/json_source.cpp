#include "json/json_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "encoding/output_sink.h"
#include "json/json_form.h"
#include "writer/document_encoding.h"

namespace qvrjson {

namespace {

// A conversion's output gathered in the pieces the stream hands over, so that no buffer doubles
// on the way, and laid out in one image at the end, each piece given back as it is copied.
class CPieceSink final : public COutputSink {
 public:
  void Append(std::span<const std::uint8_t> bytes) override {
    starts_.push_back(size_);
    pieces_.emplace_back(bytes.begin(), bytes.end());
    size_ += bytes.size();
  }

  void Overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    for (const std::uint8_t byte : bytes) {
      const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
      const auto piece = static_cast<std::size_t>(after - starts_.begin()) - 1;
      pieces_[piece][static_cast<std::size_t>(offset - starts_[piece])] = byte;
      ++offset;
    }
  }

  FileImage Take() {
    FileImage image;
    image.resize(static_cast<std::size_t>(size_));
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      std::memcpy(image.data() + starts_[i], pieces_[i].data(), pieces_[i].size());
      std::vector<std::uint8_t>().swap(pieces_[i]);
    }
    pieces_.clear();
    starts_.clear();
    size_ = 0;
    return image;
  }

 private:
  std::vector<std::vector<std::uint8_t>> pieces_;
  std::vector<std::uint64_t> starts_;
  std::uint64_t size_ = 0;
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
    CPieceSink output;
    EncodeClothToSink(file.document, output, console);
    // The input and its document go before the output is laid out in one piece.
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
