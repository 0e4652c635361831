#include "encoding/encoded_tag.h"

#include "families/mesh.h"

void AlignStream(Payload& stream, std::int32_t alignment, std::uint64_t bias) {
  const auto length =
      static_cast<std::uint32_t>(stream.size());  // modulo 2^32, as the format counts
  const auto step = static_cast<std::uint64_t>(alignment);
  const std::uint64_t remainder = (length + bias) % step;
  if (remainder != 0) {
    AppendZeros(stream, static_cast<std::size_t>(step - remainder));
  }
}

void SetHeaderSize(StEncodedTag& node) {
  AlignStream(node.payload, 16, 12);
  node.sSize = static_cast<std::uint32_t>(12 + node.payload.size());
}

void PadPayload(StEncodedTag& node) {
  AlignStream(node.payload, 16, 12);
}

std::int32_t FindStringIndex(std::string_view text, const std::vector<std::string>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::int32_t FindRecordIndexByName(std::string_view name, const std::vector<StNode>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}
