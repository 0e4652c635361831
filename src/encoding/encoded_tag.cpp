/*
 * Zero-pads payloads so that a tag ends on the alignment grid counted from its own first byte,
 * header included, and records the padded end of the fixed part as sSize.
 */
#include "encoding/encoded_tag.h"

#include "format/layout.h"

void AlignStream(Payload& stream, std::int32_t alignment, std::uint64_t bias) {
  const auto length =
      static_cast<std::uint32_t>(stream.size());  // modulo 2^32, as the format counts
  const auto step = static_cast<std::uint64_t>(alignment);
  // With a 12-byte header and a 16-byte grid, 10 payload bytes give remainder 6, so 10 zeros
  // follow.
  const std::uint64_t remainder = (length + bias) % step;
  if (remainder != 0) {
    AppendZeros(stream, static_cast<std::size_t>(step - remainder));
  }
}

void PadPayload(StEncodedTag& node) {
  AlignStream(node.payload, kPayloadAlignment, kTagHeaderSize);
}

void SetHeaderSize(StEncodedTag& node) {
  PadPayload(node);
  node.sSize = static_cast<std::uint32_t>(kTagHeaderSize + node.payload.size());
}
