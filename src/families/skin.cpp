#include "families/skin.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"
#include "platform/memory.h"

void CSkinParser::Parse(StTag& tag) {
  StSimMesh& mesh = *tag.simMesh;
  switch (tag.eType) {
    case kTagSkin:
      ParseSkin(mesh);
      return;
    case kTagSkinCalc:
      ParseSkinCalc(mesh);
      return;
    case kTagSkinPaste:
      ParseSkinPaste(mesh);
      return;
    default:
      return;
  }
}

bool CSkinEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagSkin:
      EncodeSkin(tag);
      return true;
    case kTagSkinCalc:
      EncodeSkinCalc(tag);
      return true;
    case kTagSkinPaste:
      EncodeSkinPaste(tag);
      return true;
    default:
      return false;
  }
}

// ---- Decoding ----------------------------------------------------------------------------------

namespace {

// The small helpers here run once per slot or per vector; they are declared inline so that the
// optimiser folds them into their loops.
constexpr std::uint32_t kSlotSize = 8;  // u16 count, u16 reference, f32 weight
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
    count = EntryU16(slots + kSlotSize * k, 0);
  }
  return StVertexSlots{static_cast<std::int32_t>(count), k};
}

inline std::uint16_t SlotReference(const std::uint8_t* slots, std::uint32_t k) {
  return EntryU16(slots + kSlotSize * k, 2);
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

void CSkinParser::ParseSkin(StSimMesh& mesh) {
  const std::uint32_t nodeCount = cursor.ReadU32();
  const std::uint32_t vertexCount = cursor.ReadU32();
  const std::uint32_t slotCount = cursor.ReadU32();
  cursor.SeekInTag(32);

  cursor.RequireEntries(vertexCount, 32);  // both vector lists
  mesh.skinVectorsA.Append(cursor.ReadEntries(vertexCount, 16));
  mesh.skinVectorsB.Append(cursor.ReadEntries(vertexCount, 16));

  StSkinBlock block;
  block.references = cursor.ReadEntries(nodeCount, 4).data();
  block.referenceCount = nodeCount;
  for (std::uint32_t j = 0; j < nodeCount; ++j) {
    RequireIndex(block.Reference(j), document.nodeTable.size(), &document.nodeTable);
  }

  // Every vertex spans all its slots, read or skipped; every slot read names a reference.
  const std::uint64_t vertexBytes = kSlotSize * static_cast<std::uint64_t>(slotCount);
  block.slots = cursor.ReadEntries(vertexCount, vertexBytes).data();
  block.vertexCount = vertexCount;
  block.slotsPerVertex = slotCount;
  for (std::uint32_t v = 0; v < vertexCount; ++v) {
    const std::uint8_t* slots = block.slots + v * vertexBytes;
    const std::uint32_t read = WalkSlots(slots, slotCount).read;
    for (std::uint32_t k = 0; k < read; ++k) {
      RequireIndex(SlotReference(slots, k), nodeCount);
    }
  }
  mesh.skinBlocks.push_back(std::move(block));
}

void CSkinParser::ParseSkinCalc(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  const std::span<const std::uint8_t> indices = cursor.ReadEntries(count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    RequireIndex(EntryU32(indices.data() + 4 * i, 0),
                 static_cast<std::size_t>(mesh.skinVectorsA.size()));
  }
  mesh.skinCalcIndices.clear();
  mesh.skinCalcIndices.Append(indices);
}

void CSkinParser::ParseSkinPaste(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  mesh.skinPasteIndices.clear();
  mesh.skinPasteIndices.Append(cursor.ReadEntries(count, 4));
}

// ---- Encoding ----------------------------------------------------------------------------------

namespace {

inline StVec4 VectorAt(const CFileEntries& vectors, std::uint64_t i) {
  const std::uint8_t* entry = vectors.Entry(i);
  return StVec4{EntryU32(entry, 0), EntryU32(entry, 4), EntryU32(entry, 8), EntryU32(entry, 12)};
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
  result.overcounted = false;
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
  ForEachSkinVertex(
      blocks, [&](std::size_t b, const std::uint8_t* slots, const StVertexSlots& walked) {
        const std::int32_t* firstOfReference = result.places.data() + result.blockStart[b];
        result.maximum = std::max(result.maximum, walked.influenceCount);
        // No count exceeds the largest, so a vertex is written with as many slots as its count.
        result.overcounted =
            result.overcounted || static_cast<std::uint32_t>(walked.influenceCount) > walked.read;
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
  ForEachSkinVertex(
      blocks, [&](std::size_t b, const std::uint8_t* slots, const StVertexSlots& walked) {
        const std::int32_t* places = collected.places.data() + collected.blockStart[b];
        const std::uint32_t used =
            std::min(slotsOut, static_cast<std::uint32_t>(walked.influenceCount));
        if (used > walked.read) {
          throw std::out_of_range("a skin vertex counts " + std::to_string(walked.influenceCount) +
                                  " influences but holds " + std::to_string(walked.read));
        }
        std::uint8_t* out = vertexOut.data();
        for (std::uint32_t i = 0; i < used; ++i, out += kSlotSize) {
          const std::uint8_t* slot = slots + kSlotSize * i;
          const auto place = static_cast<std::uint16_t>(places[SlotReference(slots, i)]);
          out[0] = static_cast<std::uint8_t>(walked.influenceCount);
          out[1] = static_cast<std::uint8_t>(walked.influenceCount >> 8);
          out[2] = static_cast<std::uint8_t>(place);
          out[3] = static_cast<std::uint8_t>(place >> 8);
          std::memcpy(out + 4, slot + 4, 4);
        }
        if (used < slotsOut) {
          std::memset(out, 0, kSlotSize * static_cast<std::size_t>(slotsOut - used));
        }
        AppendRaw(tag.payload, vertexOut.data(), vertexOut.size());
      });
}

void CSkinEncoder::EncodeSkin(StEncodedTag& tag) {
  skinPayloads_.Write(*tag.source->simMesh, tag, [this](StEncodedTag& each) { WriteSkin(each); });
}

void CSkinEncoder::WriteSkin(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  StCollectedNodes& collected = collected_;
  CollectSkinNodes(mesh.skinBlocks, *document, placeOfPosition_, collected);

  // Fail before writing: a vertex whose count exceeds the slots read for it, or a payload that
  // could not be written with 32-bit sizes.
  if (collected.overcounted) {
    throw std::out_of_range("a skin vertex counts more influences than it holds");
  }
  const std::uint64_t limit = document->limits.maxOutputBytes;
  const std::uint64_t fixedBytes = 32 + 16 * (mesh.skinVectorsA.size() + mesh.skinVectorsB.size()) +
                                   4 * static_cast<std::uint64_t>(collected.nodes.size());
  const std::uint64_t slotBytes = kSlotSize * static_cast<std::uint64_t>(collected.maximum);
  if (fixedBytes > limit ||
      (slotBytes != 0 && VertexCount(mesh.skinBlocks) > (limit - fixedBytes) / slotBytes)) {
    throw CFormatError("a skin tag would not fit in an output file");
  }

  AppendU32(tag.payload, static_cast<std::uint32_t>(collected.nodes.size()));
  AppendU32(tag.payload, mesh.vertexCount);
  AppendU32(tag.payload, static_cast<std::uint32_t>(collected.maximum));
  AppendU32(tag.payload, 1);
  SetHeaderSize(tag);
  AppendEntries(tag.payload, mesh.skinVectorsA);
  AppendEntries(tag.payload, mesh.skinVectorsB);
  // Each collected position is the first of its name, which is what a lookup by name gives.
  for (const std::int32_t position : collected.nodes) {
    AppendI32(tag.payload, position);
  }
  WriteSkinInfluences(tag, mesh.skinBlocks, collected, vertexOut_);
  PadPayload(tag);
}

void CSkinEncoder::EncodeSkinCalc(StEncodedTag& tag) {
  skinCalcPayloads_.Write(*tag.source->simMesh, tag,
                          [this](StEncodedTag& each) { WriteSkinCalc(each); });
}

void CSkinEncoder::WriteSkinCalc(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const CFileEntries& selected = mesh.skinCalcIndices;
  AppendU32(tag.payload, static_cast<std::uint32_t>(selected.size()));
  if (!selected.empty()) {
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
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.skinPasteIndices.size()));
  AppendEntries(tag.payload, mesh.skinPasteIndices);
  PadPayload(tag);
}
