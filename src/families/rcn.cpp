#include "families/rcn.h"

#include <utility>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

namespace rs = layout::rcn_sub_obj;

constexpr StListName kGroupsName{"vertex group", "mesh's vertex groups"};

// Counts of groups are signed in the format: a count that is negative as such holds no groups.
std::uint32_t GroupCount(std::uint32_t word) {
  return static_cast<std::int32_t>(word) > 0 ? word : 0;
}

// Version 1 aligns the inner lists to the next multiple of 4 counted from the start of the file,
// not of the tag; the bytes it steps over are not read.
void AlignToFourFromFileStart(CCursor& cursor) {
  cursor.SeekToFileOffset((cursor.Position() + rs::kBlockAlignment - 1) &
                          ~std::uint64_t{rs::kBlockAlignment - 1});
}

// Sums the sizes of the first `count` groups; the sizes are taken from the start of the list.
std::uint64_t SumOfSizes(const std::vector<std::uint8_t>& sizes, std::uint32_t count) {
  std::uint64_t sum = 0;
  for (std::uint32_t g = 0; g < count; ++g) {
    sum += CheckedAt(sizes, g, StListName{"group", "mesh's group sizes"});
  }
  return sum;
}

// A block as version 1 holds it: `count` group sizes of one byte each, appended to `sizes`, then
// from the next multiple of 4 the entries of those groups, each read by `readEntry` and appended
// to `entries`.
template <typename Entry, typename ReadEntry>
void ReadGroupBlock(CCursor& cursor, std::uint32_t count, const StList& list,
                    std::vector<std::uint8_t>& sizes, std::vector<Entry>& entries,
                    ReadEntry readEntry) {
  const std::span<const std::uint8_t> read = cursor.ReadList(count, rs::kGroupSizes);
  sizes.insert(sizes.end(), read.begin(), read.end());
  AlignToFourFromFileStart(cursor);
  const std::uint64_t entryCount = SumOfSizes(sizes, count);
  const std::span<const std::uint8_t> bytes = cursor.ReadList(entryCount, list);
  entries.reserve(entries.size() + entryCount);
  for (std::uint64_t e = 0; e < entryCount; ++e) {
    entries.push_back(readEntry(bytes.data() + list.entrySize * e));
  }
}

// A block as version 2 holds it, from the position of `bytes` over `length` bytes: the same
// lists, aligned within the block.
template <typename Entry, typename ReadEntry>
void ReadGroupBlock(CCursor& cursor, std::uint32_t count, std::uint32_t length,
                    const StList& sizeList, const StList& list, std::vector<std::uint8_t>& sizes,
                    std::vector<Entry>& entries, ReadEntry readEntry) {
  const std::uint64_t start = cursor.OffsetInTag();
  const std::span<const std::uint8_t> read = cursor.ReadList(count, sizeList);
  sizes.assign(read.begin(), read.end());
  if (count != 0) {
    cursor.SeekTo(start + ((count + rs::kBlockAlignment - 1) & ~(rs::kBlockAlignment - 1)));
  }
  std::uint64_t entryCount = 0;
  for (const std::uint8_t size : sizes) {
    entryCount += size;
  }
  const std::span<const std::uint8_t> entryBytes = cursor.ReadList(entryCount, list);
  entries.clear();
  entries.reserve(entryCount);
  for (std::uint64_t e = 0; e < entryCount; ++e) {
    entries.push_back(readEntry(entryBytes.data() + list.entrySize * e));
  }
  if (cursor.OffsetInTag() > start + length) {
    throw CFormatError("the " + std::string(list.name) + " runs past its block's length of " +
                       std::to_string(length) + " bytes");
  }
  cursor.SeekTo(start + length);
}

StRcnWeight WeightOf(const std::uint8_t* entry) {
  return StRcnWeight{static_cast<std::int32_t>(EntryU32(entry, rs::kWeightGroup.offset)),
                     EntryU32(entry, rs::kWeight.offset)};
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
  AlignStream(block, rs::kBlockAlignment, 0);
  std::size_t position = 0;
  for (const std::uint8_t size : sizes) {
    for (std::uint8_t k = 0; k < size; ++k) {
      appendEntry(block, CheckedAt(entries, static_cast<std::int64_t>(position),
                                   StListName{"reference", "mesh's references of its groups"}));
      ++position;
    }
  }
  return block;
}

}  // namespace

void CRcnParser::ParseRcn(StTag& tag) {
  StRcnGroups& rcn = tag.simMesh->Rcn();
  if (!ReadsWrittenForm()) {
    for (int i = 0; i < layout::rcn::kValuesPerTag; ++i) {
      rcn.rcnValues.push_back(cursor.ReadField(layout::rcn::Value(i)));
    }
    return;
  }
  // Every value of the mesh, four for each of its version-1 tags, up to the fixed part's end.
  const StList& list = layout::rcn::v2::kValueList;
  const std::uint64_t end = cursor.ReadField(layout::kSizeField);
  const std::uint64_t count =
      end > list.startOffset ? (end - list.startOffset) / list.entrySize : 0;
  cursor.SeekToStartOf(list);
  const std::span<const std::uint8_t> values = cursor.ReadList(count, list);
  rcn.rcnValues.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    rcn.rcnValues.push_back(static_cast<std::int32_t>(EntryU32(values.data() + list.entrySize * i, 0)));
  }
}

void CRcnParser::ParseRcnSubObj(StTag& tag) {
  if (ReadsWrittenForm()) {
    ParseWrittenRcnSubObj(tag);
    return;
  }
  StSimMesh& mesh = *tag.simMesh;
  StRcnGroups& rcn = mesh.Rcn();
  const std::uint32_t groupCount = GroupCount(cursor.ReadField(rs::kGroupSizes.count));
  const std::uint32_t weightGroupCount =
      GroupCount(cursor.ReadField(rs::kWeightGroupSizes.count));
  cursor.SeekToStartOf(rs::kGroupSizes);

  ReadGroupBlock(cursor, groupCount, rs::kVertexReferences, rcn.rcnGroupSizes, rcn.rcnVertexIndices,
                 [&](const std::uint8_t* entry) {
                   const auto reference = static_cast<std::int32_t>(EntryU32(entry, 0));
                   RequireIndex(reference, static_cast<std::size_t>(mesh.simVertices.size()),
                                nullptr,
                                StListName{"simulation vertex", "mesh's simulation vertices"});
                   return reference;
                 });
  ReadGroupBlock(cursor, weightGroupCount, rs::kWeights, rcn.rcnWeightGroupSizes, rcn.rcnWeights,
                 [&](const std::uint8_t* entry) {
                   const StRcnWeight weight = WeightOf(entry);
                   RequireIndex(static_cast<std::uint32_t>(weight.group), rcn.rcnGroupSizes.size(),
                                nullptr, kGroupsName);
                   return weight;
                 });
}

void CRcnParser::ParseWrittenRcnSubObj(StTag& tag) {
  namespace v2 = rs::v2;
  StRcnGroups& rcn = tag.simMesh->Rcn();
  const std::uint32_t groupCount = cursor.ReadField(rs::kGroupSizes.count);
  const std::uint32_t weightGroupCount = cursor.ReadField(rs::kWeightGroupSizes.count);
  const std::uint32_t groupBlockLength = cursor.ReadField(v2::kGroupBlockLength);
  const std::uint32_t weightBlockLength = cursor.ReadField(v2::kWeightBlockLength);
  cursor.SeekTo(cursor.ReadField(layout::kSizeField));
  ReadGroupBlock(cursor, groupCount, groupBlockLength, rs::kGroupSizes, rs::kVertexReferences,
                 rcn.rcnGroupSizes, rcn.rcnVertexIndices, [](const std::uint8_t* entry) {
                   return static_cast<std::int32_t>(EntryU32(entry, 0));
                 });
  ReadGroupBlock(cursor, weightGroupCount, weightBlockLength, rs::kWeightGroupSizes, rs::kWeights,
                 rcn.rcnWeightGroupSizes, rcn.rcnWeights, WeightOf);
}

void CRcnEncoder::EncodeRcn(StEncodedTag& tag) {
  // The fixed part is as long as the mesh's values: four for each of its version-1 tags.
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, ChildCount(tag));
  for (const std::int32_t value : mesh.Rcn().rcnValues) {
    AppendEntry(tag.payload, layout::kSignedWord, {static_cast<std::uint32_t>(value)});
  }
  SetHeaderSize(tag);
}

void CRcnEncoder::EncodeRcnSubObj(StEncodedTag& tag) {
  const StRcnGroups& rcn = std::as_const(*tag.source->simMesh).Rcn();
  CLayoutWriter out(tag, rs::v2::kLayout);
  out.Set(layout::kChildCount, ChildCount(tag))
      .Set(rs::kGroupCount, static_cast<std::uint32_t>(rcn.rcnGroupSizes.size()))
      .Set(rs::kWeightGroupCount, static_cast<std::uint32_t>(rcn.rcnWeightGroupSizes.size()));

  const Payload vertexBlock =
      BuildBlock(rcn.rcnGroupSizes, rcn.rcnVertexIndices,
                 [](Payload& block, std::int32_t reference) { AppendI32(block, reference); });
  const Payload weightBlock = BuildBlock(rcn.rcnWeightGroupSizes, rcn.rcnWeights,
                                         [](Payload& block, const StRcnWeight& weight) {
                                           AppendEntry(block, rs::kWeightEntry,
                                                       {static_cast<std::uint32_t>(weight.group),
                                                        weight.weight});
                                         });
  out.Set(rs::v2::kGroupBlockLength, static_cast<std::uint32_t>(vertexBlock.size()))
      .Set(rs::v2::kWeightBlockLength, static_cast<std::uint32_t>(weightBlock.size()))
      .WriteFixedPart();
  AppendRaw(tag.payload, vertexBlock.data(), vertexBlock.size());
  AppendRaw(tag.payload, weightBlock.data(), weightBlock.size());
  PadPayload(tag);
}
