#include "families/rcn.h"

#include <stdexcept>
#include <utility>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"

namespace {

constexpr int kRcnValueCount = 4;

// Counts of groups are signed in the format: a count that is negative as such holds no groups.
std::uint32_t GroupCount(std::uint32_t word) {
  return static_cast<std::int32_t>(word) > 0 ? word : 0;
}

// The inner lists start at the next multiple of 4, counted from the start of the file.
void AlignToFour(CCursor& cursor) {
  cursor.SeekTo((cursor.Position() + 3) & ~std::uint64_t{3});
}

// Sums the sizes of the first `count` groups; the sizes are taken from the start of the list.
std::uint64_t SumOfSizes(const std::vector<std::uint8_t>& sizes, std::uint32_t count) {
  std::uint64_t sum = 0;
  for (std::uint32_t g = 0; g < count; ++g) {
    sum += CheckedAt(sizes, g);
  }
  return sum;
}

// A block as the file holds it: `count` group sizes of one byte each, appended to `sizes`, then
// from the next multiple of 4 the entries of those groups, of `entrySize` bytes each, each read
// by `readEntry` and appended to `entries`.
template <typename Entry, typename ReadEntry>
void ReadGroupBlock(CCursor& cursor, std::uint32_t count, std::uint64_t entrySize,
                    std::vector<std::uint8_t>& sizes, std::vector<Entry>& entries,
                    ReadEntry readEntry) {
  cursor.RequireEntries(count, 1);
  for (std::uint32_t g = 0; g < count; ++g) {
    sizes.push_back(cursor.ReadU8());
  }
  AlignToFour(cursor);
  const std::uint64_t entryCount = SumOfSizes(sizes, count);
  cursor.RequireEntries(entryCount, entrySize);
  entries.reserve(entries.size() + entryCount);
  for (std::uint64_t e = 0; e < entryCount; ++e) {
    entries.push_back(readEntry());
  }
}

// Group sizes as bytes, aligned to 4 within the block, then each group's entries in order.
template <typename Entry, typename AppendEntry>
Payload BuildBlock(const std::vector<std::uint8_t>& sizes, const std::vector<Entry>& entries,
                   AppendEntry appendEntry) {
  Payload block;
  if (sizes.empty()) {
    return block;
  }
  block.insert(block.end(), sizes.begin(), sizes.end());
  AlignStream(block, 4, 0);
  std::size_t position = 0;
  for (const std::uint8_t size : sizes) {
    for (std::uint8_t k = 0; k < size; ++k) {
      appendEntry(block, CheckedAt(entries, static_cast<std::int64_t>(position)));
      ++position;
    }
  }
  return block;
}

}  // namespace

void CRcnParser::Parse(StTag& tag) {
  StSimMesh& mesh = *tag.simMesh;
  switch (tag.eType) {
    case kTagRcn:
      ParseRcn(mesh);
      return;
    case kTagRcnSubObj:
      ParseRcnSubObj(mesh);
      return;
    default:
      return;
  }
}

bool CRcnEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagRcn:
      EncodeRcn(tag);
      return true;
    case kTagRcnSubObj:
      EncodeRcnSubObj(tag);
      return true;
    default:
      return false;
  }
}

void CRcnParser::ParseRcn(StSimMesh& mesh) {
  cursor.Skip(4);  // child count
  for (int i = 0; i < kRcnValueCount; ++i) {
    mesh.Rcn().rcnValues.push_back(cursor.ReadI32());
  }
}

void CRcnParser::ParseRcnSubObj(StSimMesh& mesh) {
  StRcnGroups& rcn = mesh.Rcn();
  cursor.Skip(4);
  const std::uint32_t groupCount = GroupCount(cursor.ReadU32());
  const std::uint32_t weightGroupCount = GroupCount(cursor.ReadU32());
  cursor.Skip(8);

  ReadGroupBlock(cursor, groupCount, 4, rcn.rcnGroupSizes, rcn.rcnVertexIndices, [&] {
    const std::int32_t reference = cursor.ReadI32();
    RequireIndex(reference, static_cast<std::size_t>(mesh.simVertices.size()));
    return reference;
  });
  ReadGroupBlock(cursor, weightGroupCount, 8, rcn.rcnWeightGroupSizes, rcn.rcnWeights, [&] {
    StRcnWeight weight;
    const std::uint32_t group = cursor.ReadU32();
    if (group >= rcn.rcnGroupSizes.size()) {
      throw std::out_of_range("weighted reference to group " + std::to_string(group) + " of " +
                              std::to_string(rcn.rcnGroupSizes.size()));
    }
    weight.group = static_cast<std::int32_t>(group);
    weight.weight = cursor.ReadF32Bits();
    return weight;
  });
}

void CRcnEncoder::EncodeRcn(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  for (const std::int32_t value : mesh.Rcn().rcnValues) {
    AppendI32(tag.payload, value);
  }
  SetHeaderSize(tag);
}

void CRcnEncoder::EncodeRcnSubObj(StEncodedTag& tag) {
  const StRcnGroups& rcn = std::as_const(*tag.source->simMesh).Rcn();
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, static_cast<std::uint32_t>(rcn.rcnGroupSizes.size()));
  AppendU32(tag.payload, static_cast<std::uint32_t>(rcn.rcnWeightGroupSizes.size()));

  const Payload vertexBlock =
      BuildBlock(rcn.rcnGroupSizes, rcn.rcnVertexIndices,
                 [](Payload& block, std::int32_t reference) { AppendI32(block, reference); });
  const Payload weightBlock = BuildBlock(rcn.rcnWeightGroupSizes, rcn.rcnWeights,
                                         [](Payload& block, const StRcnWeight& weight) {
                                           AppendI32(block, weight.group);
                                           AppendF32Bits(block, weight.weight);
                                         });
  AppendU32(tag.payload, static_cast<std::uint32_t>(vertexBlock.size()));
  AppendU32(tag.payload, static_cast<std::uint32_t>(weightBlock.size()));
  SetHeaderSize(tag);
  AppendRaw(tag.payload, vertexBlock.data(), vertexBlock.size());
  AppendRaw(tag.payload, weightBlock.data(), weightBlock.size());
  PadPayload(tag);
}
