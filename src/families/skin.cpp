#include "families/skin.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/tag_layouts.h"
#include "platform/memory.h"

// ---- Decoding ----------------------------------------------------------------------------------

namespace {

// The small helpers here run once per slot or per vector; they are declared inline so that the
// optimiser folds them into their loops.
constexpr std::uint32_t kSlotSize = layout::skin::kSlots.entrySize;
// Entries of per-mesh scratch kept from one skin calculation to the next.
constexpr std::size_t kKeptScratch = 4096;

// A vertex's slots as the reading rule takes them: slot k is read while k is below the count
// word of the slot read before it (for slot 0, the number of slots), and a skipped slot ends the
// vertex. The count word of the last slot read is the vertex's influence count.
struct StVertexSlots {
  std::int32_t influenceCount;
  std::uint32_t read;
};

inline StVertexSlots WalkSlots(const std::uint8_t* slots, std::uint32_t slotCount) {
  std::int64_t count = static_cast<std::int32_t>(slotCount);
  std::uint32_t k = 0;
  for (; k < slotCount && k < count; ++k) {
    count = EntryU16(slots + kSlotSize * k, layout::skin::kSlotCount.offset);
  }
  return StVertexSlots{static_cast<std::int32_t>(count), k};
}

inline std::uint16_t SlotReference(const std::uint8_t* slots, std::uint32_t k) {
  return EntryU16(slots + kSlotSize * k, layout::skin::kSlotNode.offset);
}

// Every vertex of the blocks in order, as `visit(block position, vertex's slots, walked)`.
template <typename Visit>
void ForEachSkinVertex(const SmallVector<StSkinBlock>& blocks, Visit visit) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const StSkinBlock& block = blocks[b];
    const std::uint64_t vertexBytes = kSlotSize * static_cast<std::uint64_t>(block.slotsPerVertex);
    for (std::uint32_t v = 0; v < block.vertexCount; ++v) {
      const std::uint8_t* slots = block.slots + v * vertexBytes;
      visit(b, slots, WalkSlots(slots, block.slotsPerVertex));
    }
  }
}

}  // namespace

void CSkinParser::ParseSkin(StTag& tag) {
  if (ReadsWrittenForm()) {
    ParseWrittenSkin(tag);
    return;
  }
  namespace v1 = layout::skin::v1;
  StSimMesh& mesh = *tag.simMesh;
  const std::uint32_t nodeCount = cursor.ReadField(v1::kNodes.count);
  const std::uint32_t vertexCount = cursor.ReadField(v1::kVectorsA.count);
  const std::uint32_t slotCount = cursor.ReadField(layout::skin::kSlotsPerVertex);
  cursor.SeekToStartOf(v1::kVectorsA);

  cursor.RequireList(vertexCount, v1::kVectorsA, 2 * v1::kVectorsA.entrySize);  // both lists
  mesh.skinVectorsA.Append(cursor.ReadList(vertexCount, v1::kVectorsA));
  // Both vector lists are counted by the same word.
  mesh.skinVectorsB.Append(cursor.ReadList(cursor.ReadField(v1::kVectorsB.count), v1::kVectorsB));

  StSkinBlock block;
  block.references = cursor.ReadList(nodeCount, v1::kNodes).data();
  block.referenceCount = nodeCount;
  for (std::uint32_t j = 0; j < nodeCount; ++j) {
    RequireIndex(block.Reference(j), document.nodeTable.size(), &document.nodeTable);
  }

  // Every vertex spans all its slots, read or skipped; every slot read names a reference.
  const std::uint64_t vertexBytes = kSlotSize * static_cast<std::uint64_t>(slotCount);
  block.slots = cursor.ReadList(vertexCount, v1::kSlots, vertexBytes).data();
  block.vertexCount = vertexCount;
  block.slotsPerVertex = slotCount;
  for (std::uint32_t v = 0; v < vertexCount; ++v) {
    const std::uint8_t* slots = block.slots + v * vertexBytes;
    const std::uint32_t read = WalkSlots(slots, slotCount).read;
    for (std::uint32_t k = 0; k < read; ++k) {
      RequireIndex(SlotReference(slots, k), nodeCount, nullptr,
                   StListName{"node reference", "skin's node references"});
    }
  }
  mesh.skinBlocks.push_back(std::move(block));
}

void CSkinParser::ParseWrittenSkin(StTag& tag) {
  namespace v2 = layout::skin::v2;
  StSimMesh& mesh = *tag.simMesh;
  const std::uint32_t nodeCount = cursor.ReadField(v2::kNodes.count);
  const std::uint32_t slotsPerVertex = cursor.ReadField(layout::skin::kSlotsPerVertex);
  cursor.SeekToStartOf(v2::kVectorsA);
  // The word at +16 is the mesh's vertex count, so the number of vectors (and of vertices) is
  // what the tag holds after its node list, less its padding of under 16 bytes, divided by
  // what one vertex takes in all.
  const std::uint64_t nodeBytes = std::uint64_t{v2::kNodes.entrySize} * nodeCount;
  const std::uint64_t vertexBytes =
      std::uint64_t{v2::kVectorsA.entrySize} + v2::kVectorsB.entrySize +
      kSlotSize * std::uint64_t{slotsPerVertex};
  const std::uint64_t left = cursor.Remaining();
  const std::uint64_t vertexCount = left > nodeBytes ? (left - nodeBytes) / vertexBytes : 0;
  mesh.skinVectorsA.clear();
  mesh.skinVectorsA.Append(cursor.ReadList(vertexCount, v2::kVectorsA));
  mesh.skinVectorsB.clear();
  mesh.skinVectorsB.Append(cursor.ReadList(vertexCount, v2::kVectorsB));
  // The node list as written: it cannot be recollected from the slots (a vertex without
  // influences referred to a node of its own in version 1), so it is kept whole.
  StSkinBlock block;
  block.references = cursor.ReadList(nodeCount, v2::kNodes).data();
  block.referenceCount = nodeCount;
  block.slots = cursor.ReadList(vertexCount * slotsPerVertex, v2::kSlots).data();
  block.vertexCount = static_cast<std::uint32_t>(vertexCount);
  block.slotsPerVertex = slotsPerVertex;
  mesh.skinBlocks.clear();
  mesh.skinBlocks.push_back(block);
}

void CSkinParser::ParseSkinCalc(StTag& tag) {
  namespace sl = layout::skin_list;
  StSimMesh& mesh = *tag.simMesh;
  const std::span<const std::uint8_t> indices =
      cursor.ReadList(LayoutFor(sl::v1::kSkinCalcIndices, sl::v2::kSkinCalcIndices));
  if (!ReadsWrittenForm()) {
    // Version 2 keeps the indices as written: -1 stands for a vector that had no equal.
    const std::uint32_t entrySize = sl::kSkinCalcIndices.entrySize;
    for (std::size_t i = 0; i < indices.size() / entrySize; ++i) {
      RequireIndex(EntryU32(indices.data() + entrySize * i, 0),
                   static_cast<std::size_t>(mesh.skinVectorsA.size()), nullptr,
                   StListName{"skin vector", "mesh's skin vectors"});
    }
  }
  mesh.skinCalcIndices.Assign(indices);
}

void CSkinParser::ParseSkinPaste(StTag& tag) {
  namespace sl = layout::skin_list;
  tag.simMesh->skinPasteIndices.Assign(
      cursor.ReadList(LayoutFor(sl::v1::kSkinPasteValues, sl::v2::kSkinPasteValues)));
}

// ---- Encoding ----------------------------------------------------------------------------------

namespace {

inline StVec4 VectorAt(const CFileEntries& vectors, std::uint64_t i) {
  const std::uint8_t* entry = vectors.Entry(i);
  namespace sk = layout::skin;
  return StVec4{EntryU32(entry, sk::kVectorX.offset), EntryU32(entry, sk::kVectorY.offset),
                EntryU32(entry, sk::kVectorZ.offset), EntryU32(entry, sk::kVectorW.offset)};
}

// Vectors with a NaN component equal nothing; 0.0 and -0.0 meet under one key. Two keys are
// then equal exactly when the vectors are equal as floats.
inline bool KeyOf(const StVec4& vector, StVec4& key) {
  if (IsNaN(vector.x) || IsNaN(vector.y) || IsNaN(vector.z) || IsNaN(vector.w)) {
    return false;
  }
  key = StVec4{ZeroOneWay(vector.x), ZeroOneWay(vector.y), ZeroOneWay(vector.z),
               ZeroOneWay(vector.w)};
  return true;
}

inline std::uint32_t HashOf(const StVec4& key) {
  std::uint64_t h = (static_cast<std::uint64_t>(key.x) << 32 | key.y) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<std::uint64_t>(key.z) << 32 | key.w) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// For every position of a list of vectors, the lowest position of a vector equal to it as
// floats, or -1 when it holds a NaN: one pass in order over a flat table of (hash, position)
// words with linear probing. The table's slots are fetched a few vectors ahead, so that the
// pass waits on memory seldom.
// `first` is filled anew, keeping what it has allocated.
void FirstEqualPositions(const CFileEntries& vectors, CSkinEncoder::FirstEqual& first) {
  const std::uint64_t count = vectors.size();
  first.assign(static_cast<std::size_t>(count), -1);
  // A few vectors are compared with one another directly.
  constexpr std::uint64_t kCompared = 16;
  if (count <= kCompared) {
    StVec4 keys[kCompared];
    bool usable[kCompared];
    for (std::uint64_t i = 0; i < count; ++i) {
      usable[i] = KeyOf(VectorAt(vectors, i), keys[i]);
      for (std::uint64_t j = 0; j <= i && usable[i]; ++j) {
        if (usable[j] && keys[j].x == keys[i].x && keys[j].y == keys[i].y &&
            keys[j].z == keys[i].z && keys[j].w == keys[i].w) {
          first[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(j);
          break;
        }
      }
    }
    return;
  }
  std::size_t capacity = 16;
  while (capacity < count + count / 3) {
    capacity *= 2;
  }
  const std::size_t mask = capacity - 1;
  // 0 when empty, else hash << 32 | position + 1
  std::vector<std::uint64_t, platform::CUnsetAllocator<std::uint64_t>> slots(capacity, 0);

  constexpr std::uint64_t kAhead = 16;
  std::vector<StVec4> keys(kAhead);
  std::vector<std::uint32_t> hashes(kAhead);
  std::vector<bool> usable(kAhead);
  auto prepare = [&](std::uint64_t i) {
    const std::size_t at = i % kAhead;
    StVec4 key;
    usable[at] = KeyOf(VectorAt(vectors, i), key);
    keys[at] = key;
    hashes[at] = HashOf(key);
    if (usable[at]) {
      __builtin_prefetch(&slots[hashes[at] & mask]);
    }
  };
  for (std::uint64_t i = 0; i < std::min(count, kAhead); ++i) {
    prepare(i);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = i % kAhead;
    const bool ok = usable[at];
    const StVec4 key = keys[at];
    const std::uint32_t hash = hashes[at];
    if (i + kAhead < count) {
      prepare(i + kAhead);
    }
    if (!ok) {
      continue;
    }
    for (std::size_t probe = hash & mask;; probe = (probe + 1) & mask) {
      std::uint64_t& slot = slots[probe];
      if (slot == 0) {
        slot = static_cast<std::uint64_t>(hash) << 32 | (i + 1);
        first[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
        break;
      }
      if (static_cast<std::uint32_t>(slot >> 32) == hash) {
        const std::uint64_t held = (slot & 0xFFFFFFFFu) - 1;
        StVec4 heldKey;
        KeyOf(VectorAt(vectors, held), heldKey);
        if (heldKey.x == key.x && heldKey.y == key.y && heldKey.z == key.z && heldKey.w == key.w) {
          // An equal vector entered before keeps its place: it is the first of its value.
          first[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(held);
          break;
        }
      }
    }
  }
}

std::uint64_t VertexCount(const SmallVector<StSkinBlock>& blocks) {
  std::uint64_t vertices = 0;
  for (const StSkinBlock& block : blocks) {
    vertices += block.vertexCount;
  }
  return vertices;
}

}  // namespace

void CSkinEncoder::CollectSkinNodes(const SmallVector<StSkinBlock>& blocks,
                                    const CGameCloth& document,
                                    std::vector<std::int32_t>& placeOfPosition,
                                    StCollectedNodes& result) {
  result.nodes.clear();
  result.places.clear();
  result.blockStart.clear();
  result.maximum = 0;
  result.overcountedVertex = -1;
  // Names are compared by their first node-table position, which the document holds for every
  // entry: equal names meet under one position and no name is hashed per slot. First the
  // position of each reference, block after block.
  for (const StSkinBlock& block : blocks) {
    result.blockStart.push_back(result.places.size());
    for (std::uint32_t j = 0; j < block.referenceCount; ++j) {
      result.places.push_back(
          document.FirstNodePositionOf(static_cast<std::size_t>(block.Reference(j))));
    }
  }
  // Every entry is -1 between calls: only the entries a call sets are set back, so that a file of
  // many small skins and a large node table costs nothing per table entry.
  placeOfPosition.resize(document.nodeTable.size(), -1);
  std::int64_t vertex = 0;
  ForEachSkinVertex(
      blocks, [&](std::size_t b, const std::uint8_t* slots, const StVertexSlots& walked) {
        const std::int32_t* firstOfReference = result.places.data() + result.blockStart[b];
        result.maximum = std::max(result.maximum, walked.influenceCount);
        // No count exceeds the largest, so a vertex is written with as many slots as its count.
        if (static_cast<std::uint32_t>(walked.influenceCount) > walked.read &&
            result.overcountedVertex < 0) {
          result.overcountedVertex = vertex;
          result.overcountedCount = walked.influenceCount;
          result.overcountedRead = walked.read;
        }
        ++vertex;
        for (std::uint32_t k = 0; k < walked.read; ++k) {
          const std::int32_t position = firstOfReference[SlotReference(slots, k)];
          std::int32_t& place = placeOfPosition[static_cast<std::size_t>(position)];
          if (place < 0) {
            place = static_cast<std::int32_t>(result.nodes.size());
            result.nodes.push_back(position);
          }
        }
      });
  // Then, in place, where each reference's node stands in the collected list (a reference that
  // no read slot uses is never written, whatever it gets).
  for (std::int32_t& position : result.places) {
    position = placeOfPosition[static_cast<std::size_t>(position)];
  }
  for (const std::int32_t position : result.nodes) {
    placeOfPosition[static_cast<std::size_t>(position)] = -1;
  }
}

void CSkinEncoder::WriteSkinInfluences(StEncodedTag& tag, const SmallVector<StSkinBlock>& blocks,
                                       const StCollectedNodes& collected,
                                       std::vector<std::uint8_t>& vertexOut) {
  const auto slotsOut = static_cast<std::uint32_t>(collected.maximum);
  // One vertex's slots at a time, assembled and appended at once.
  vertexOut.resize(kSlotSize * static_cast<std::size_t>(slotsOut));
  ForEachSkinVertex(blocks, [&](std::size_t b, const std::uint8_t* slots,
                                const StVertexSlots& walked) {
    const std::int32_t* places = collected.places.data() + collected.blockStart[b];
    const std::uint32_t used =
        std::min(slotsOut, static_cast<std::uint32_t>(walked.influenceCount));
    if (used > walked.read) {
      throw CFormatError("a vertex of the skin counts " + std::to_string(walked.influenceCount) +
                         " influences but holds " + std::to_string(walked.read));
    }
    std::uint8_t* out = vertexOut.data();
    for (std::uint32_t i = 0; i < used; ++i, out += kSlotSize) {
      const std::uint8_t* slot = slots + kSlotSize * i;
      const auto place = static_cast<std::uint16_t>(places[SlotReference(slots, i)]);
      namespace sk = layout::skin;
      StoreScalar(out + sk::kSlotCount.offset, sk::kSlotCount.kScalar,
                  static_cast<std::uint16_t>(walked.influenceCount));
      StoreScalar(out + sk::kSlotNode.offset, sk::kSlotNode.kScalar, place);
      std::memcpy(out + sk::kSlotWeight.offset, slot + sk::kSlotWeight.offset,
                  ScalarSize(sk::kSlotWeight.kScalar));
    }
    if (used < slotsOut) {
      std::memset(out, 0, kSlotSize * static_cast<std::size_t>(slotsOut - used));
    }
    AppendRaw(tag.payload, vertexOut.data(), vertexOut.size());
  });
}

void CSkinEncoder::EncodeSkin(StEncodedTag& tag) {
  skinPayloads_.Write(*tag.source->simMesh, tag, [this](StEncodedTag& each) {
    if (document->KeepsWrittenForm()) {
      WriteSkinAsHeld(each);
    } else {
      WriteSkin(each);
    }
  });
}

namespace {

void PutSkinFixedPart(StEncodedTag& tag, std::uint32_t nodeCount, std::uint32_t meshVertexCount,
                      std::uint32_t slotsPerVertex) {
  namespace sk = layout::skin;
  CLayoutWriter(tag, sk::v2::kLayout)
      .Set(sk::kNodeCount, nodeCount)
      .Set(sk::v2::kMeshVertexCount, meshVertexCount)
      .Set(sk::kSlotsPerVertex, slotsPerVertex)
      .WriteFixedPart();
}

}  // namespace

void CSkinEncoder::WriteSkin(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  StCollectedNodes& collected = collected_;
  CollectSkinNodes(mesh.skinBlocks, *document, placeOfPosition_, collected);

  // Fail before writing: a vertex whose count exceeds the slots read for it, or a payload that
  // could not be written with 32-bit sizes.
  if (collected.overcountedVertex >= 0) {
    throw CFormatError("vertex " + std::to_string(collected.overcountedVertex) +
                       " of the mesh's skin counts " + std::to_string(collected.overcountedCount) +
                       " influences but holds " + std::to_string(collected.overcountedRead));
  }
  const std::uint64_t limit = document->limits.maxOutputBytes;
  namespace sk = layout::skin;
  const std::uint64_t fixedBytes =
      sk::kFixedPart + std::uint64_t{sk::kVector.size} * (mesh.skinVectorsA.size() + mesh.skinVectorsB.size()) +
      std::uint64_t{sk::kNodeEntry.size} * collected.nodes.size();
  const std::uint64_t slotBytes = kSlotSize * static_cast<std::uint64_t>(collected.maximum);
  if (fixedBytes > limit ||
      (slotBytes != 0 && VertexCount(mesh.skinBlocks) > (limit - fixedBytes) / slotBytes)) {
    throw CFormatError("the mesh's skin would take more than the " + std::to_string(limit) +
                           " bytes an output file can hold",
                       CFormatError::Kind::kLimit);
  }

  PutSkinFixedPart(tag, static_cast<std::uint32_t>(collected.nodes.size()), mesh.vertexCount,
                   static_cast<std::uint32_t>(collected.maximum));
  AppendEntries(tag.payload, mesh.skinVectorsA);
  AppendEntries(tag.payload, mesh.skinVectorsB);
  // Each collected position is the first of its name, which is what a lookup by name gives.
  for (const std::int32_t position : collected.nodes) {
    AppendI32(tag.payload, WrittenNodePosition(position));
  }
  WriteSkinInfluences(tag, mesh.skinBlocks, collected, vertexOut_);
  PadPayload(tag);
}

void CSkinEncoder::WriteSkinAsHeld(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  // The blocks' node lists follow one another, and so do their slots: they share one count of
  // slots per vertex.
  std::uint64_t nodeCount = 0;
  const std::uint32_t slotsPerVertex =
      mesh.skinBlocks.empty() ? 0 : mesh.skinBlocks.front().slotsPerVertex;
  for (const StSkinBlock& block : mesh.skinBlocks) {
    nodeCount += block.referenceCount;
    if (block.slotsPerVertex != slotsPerVertex) {
      throw CFormatError("the mesh's skin blocks hold different counts of slots per vertex");
    }
  }
  PutSkinFixedPart(tag, static_cast<std::uint32_t>(nodeCount), mesh.vertexCount, slotsPerVertex);
  AppendEntries(tag.payload, mesh.skinVectorsA);
  AppendEntries(tag.payload, mesh.skinVectorsB);
  for (const StSkinBlock& block : mesh.skinBlocks) {
    AppendRaw(tag.payload, block.references,
              std::size_t{layout::skin::kNodeEntry.size} * block.referenceCount);
  }
  for (const StSkinBlock& block : mesh.skinBlocks) {
    if (block.heldSlots == nullptr) {
      AppendRaw(tag.payload, block.slots,
                static_cast<std::size_t>(std::uint64_t{kSlotSize} * block.slotsPerVertex *
                                         block.vertexCount));
      continue;
    }
    const std::uint8_t* held = block.slots;
    for (std::uint32_t v = 0; v < block.vertexCount; ++v) {
      const std::uint32_t count = EntryU32(block.heldSlots, 4 * std::size_t{v});
      AppendRaw(tag.payload, held, std::size_t{kSlotSize} * count);
      tag.payload.AppendZeros(
          static_cast<std::size_t>(std::uint64_t{kSlotSize} * (block.slotsPerVertex - count)));
      held += std::size_t{kSlotSize} * count;
    }
  }
  PadPayload(tag);
}

void CSkinEncoder::EncodeSkinCalc(StEncodedTag& tag) {
  skinCalcPayloads_.Write(*tag.source->simMesh, tag,
                          [this](StEncodedTag& each) { WriteSkinCalc(each); });
}

void CSkinEncoder::WriteSkinCalc(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const CFileEntries& selected = mesh.skinCalcIndices;
  CLayoutWriter(tag, layout::skin_list::v2::kSkinCalcLayout)
      .Count(layout::skin_list::v2::kSkinCalcIndices, selected.size())
      .WriteFixedPart();
  if (document->KeepsWrittenForm()) {
    AppendEntries(tag.payload, selected);  // the indices as written, -1 among them
  } else if (!selected.empty()) {
    // Each selected vector is written as the first position of a vector equal to it.
    FirstEqual& first = firstEqual_;
    FirstEqualPositions(mesh.skinVectorsA, first);
    // The selection may take the vectors in any order: each lookup is fetched a few ahead, so
    // that a large list does not wait on memory at every entry.
    constexpr std::uint64_t kAhead = 16;
    const std::uint64_t count = selected.size();
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i + kAhead < count) {
        __builtin_prefetch(&first[EntryU32(selected.Entry(i + kAhead), 0)]);
      }
      AppendI32(tag.payload, first[EntryU32(selected.Entry(i), 0)]);
    }
    // Only small scratch is kept for the next mesh: a large one would add to the peak.
    if (first.capacity() > kKeptScratch) {
      FirstEqual().swap(first);
    }
  }
  PadPayload(tag);
}

void CSkinEncoder::EncodeSkinPaste(StEncodedTag& tag) {
  CLayoutWriter(tag, layout::skin_list::v2::kSkinPasteLayout)
      .Write(tag.source->simMesh->skinPasteIndices);
}
