#include "families/skin.h"

#include <algorithm>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"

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

void CSkinParser::ParseSkin(StSimMesh& mesh) {
  const std::uint32_t nodeCount = cursor.ReadU32();
  const std::uint32_t vertexCount = cursor.ReadU32();
  const std::uint32_t slotCount = cursor.ReadU32();
  cursor.SeekInTag(32);

  cursor.RequireEntries(vertexCount, 32);  // both vector lists
  mesh.skinVectorsA.reserve(mesh.skinVectorsA.size() + vertexCount);
  mesh.skinVectorsB.reserve(mesh.skinVectorsB.size() + vertexCount);
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    mesh.skinVectorsA.push_back(cursor.ReadVec4());
  }
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    mesh.skinVectorsB.push_back(cursor.ReadVec4());
  }

  cursor.RequireEntries(nodeCount, 4);
  std::vector<const StNode*> references;
  references.reserve(nodeCount);
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    references.push_back(&CheckedAt(document.nodeTable, cursor.ReadI32()));
  }

  // Every vertex spans all its slots, read or skipped.
  cursor.RequireEntries(vertexCount, 8 * static_cast<std::uint64_t>(slotCount));
  mesh.skinVertices.reserve(mesh.skinVertices.size() + vertexCount);
  for (std::uint32_t v = 0; v < vertexCount; ++v) {
    StSkinVertex vertex;
    vertex.influenceCount = static_cast<std::int32_t>(slotCount);
    for (std::uint32_t k = 0; k < slotCount; ++k) {
      // A slot is read only while its position is below the count word of the slot before it;
      // a skipped slot changes nothing, so the rest of the vertex is skipped with it.
      if (static_cast<std::int64_t>(k) >= vertex.influenceCount) {
        cursor.Skip(8 * static_cast<std::uint64_t>(slotCount - k));
        break;
      }
      vertex.influenceCount = cursor.ReadU16();
      const std::uint16_t node = cursor.ReadU16();
      vertex.nodeNames.push_back(CheckedAt(references, node)->name);
      vertex.weights.push_back(cursor.ReadF32Bits());
    }
    mesh.skinVertices.push_back(std::move(vertex));
  }
}

void CSkinParser::ParseSkinCalc(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  cursor.RequireEntries(count, 4);
  mesh.skinCalcVectors.clear();
  mesh.skinCalcVectors.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    mesh.skinCalcVectors.push_back(CheckedAt(mesh.skinVectorsA, cursor.ReadU32()));
  }
}

void CSkinParser::ParseSkinPaste(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  cursor.RequireEntries(count, 4);
  mesh.skinPasteIndices.clear();
  mesh.skinPasteIndices.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    mesh.skinPasteIndices.push_back(cursor.ReadU32());
  }
}

// ---- Encoding ----------------------------------------------------------------------------------

namespace {

// First positions of a list's vectors by float equality of all four components, in one flat
// table of (hash, position) words with linear probing: the vectors are entered once, in order,
// and every later probe costs a word or two instead of a node of a hash map. Vectors with a NaN
// component equal nothing and are left out; 0.0 and -0.0 meet under one key.
class CFirstEqualVectors {
 public:
  explicit CFirstEqualVectors(const std::vector<StVec4>& vectors) : vectors_(vectors) {
    std::size_t capacity = 16;
    while (capacity < 2 * vectors.size()) {
      capacity *= 2;
    }
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      StVec4 key;
      if (KeyOf(vectors[i], key)) {
        // An equal vector entered before keeps its place: it is the first of its value.
        const std::uint32_t hash = Hash(key);
        std::uint64_t& slot = slots_[Probe(key, hash)];
        if (slot == 0) {
          slot = static_cast<std::uint64_t>(hash) << 32 | (i + 1);
        }
      }
    }
  }

  // The lowest position of an equal vector, or -1.
  std::int32_t Find(const StVec4& vector) const {
    StVec4 key;
    if (!KeyOf(vector, key)) {
      return -1;
    }
    const std::uint64_t slot = slots_[Probe(key, Hash(key))];
    return slot == 0 ? -1 : static_cast<std::int32_t>((slot & 0xFFFFFFFFu) - 1);
  }

 private:
  static bool KeyOf(const StVec4& vector, StVec4& key) {
    if (IsNaN(vector.x) || IsNaN(vector.y) || IsNaN(vector.z) || IsNaN(vector.w)) {
      return false;
    }
    key = StVec4{ZeroOneWay(vector.x), ZeroOneWay(vector.y), ZeroOneWay(vector.z),
                 ZeroOneWay(vector.w)};
    return true;
  }

  static std::uint32_t Hash(const StVec4& key) {
    std::uint64_t h = (static_cast<std::uint64_t>(key.x) << 32 | key.y) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(key.z) << 32 | key.w) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  // The slot that holds the key, or the empty slot where it would go.
  std::size_t Probe(const StVec4& key, std::uint32_t hash) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        return at;
      }
      if (static_cast<std::uint32_t>(slot >> 32) == hash) {
        StVec4 held;
        KeyOf(vectors_[(slot & 0xFFFFFFFFu) - 1], held);
        if (held.x == key.x && held.y == key.y && held.z == key.z && held.w == key.w) {
          return at;
        }
      }
    }
  }

  const std::vector<StVec4>& vectors_;
  std::vector<std::uint64_t> slots_;  // 0 when empty, else hash << 32 | (position + 1)
  std::size_t mask_ = 0;
};

// The slots WriteSkinInfluences reads of a vertex: as many as its count, at most `maximum`.
std::uint64_t SlotsWritten(const StSkinVertex& vertex, std::int32_t maximum) {
  return std::min<std::uint64_t>(static_cast<std::uint32_t>(maximum),
                                 static_cast<std::uint32_t>(vertex.influenceCount));
}

}  // namespace

CSkinEncoder::StCollectedNodes CSkinEncoder::CollectSkinNodes(
    const std::vector<StSkinVertex>& vertices, const CNameIndex& nodeTableIndex) {
  StCollectedNodes result;
  // Names are compared by their first node-table position, which the index finds by the name's
  // address: equal names meet under one position and no name is hashed per slot.
  for (const StSkinVertex& vertex : vertices) {
    result.maximum = std::max(result.maximum, vertex.influenceCount);
    for (const std::string_view name : vertex.nodeNames) {
      const std::int32_t position = nodeTableIndex.Find(name);
      if (position >= 0 &&
          result.positionOf.try_emplace(position, static_cast<std::int32_t>(result.nodes.size()))
              .second) {
        result.nodes.push_back(position);
      }
    }
  }
  return result;
}

void CSkinEncoder::WriteSkinInfluences(StEncodedTag& tag, const std::vector<StSkinVertex>& vertices,
                                       const StCollectedNodes& collected,
                                       const CNameIndex& nodeTableIndex) {
  const auto slots = static_cast<std::uint32_t>(collected.maximum);
  for (const StSkinVertex& vertex : vertices) {
    const std::uint64_t used = SlotsWritten(vertex, collected.maximum);
    for (std::uint32_t i = 0; i < slots; ++i) {
      if (i < used) {
        const auto found =
            collected.positionOf.find(nodeTableIndex.Find(CheckedAt(vertex.nodeNames, i)));
        const std::int32_t node = found == collected.positionOf.end() ? -1 : found->second;
        AppendU16(tag.payload, static_cast<std::uint16_t>(vertex.influenceCount));
        AppendU16(tag.payload, static_cast<std::uint16_t>(node));
        AppendF32Bits(tag.payload, CheckedAt(vertex.weights, i));
      } else {
        AppendZeros(tag.payload, 8);
      }
    }
  }
}

void CSkinEncoder::EncodeSkin(StEncodedTag& tag) {
  skinPayloads_.Write(tag.source->simMesh, tag, [this](StEncodedTag& each) { WriteSkin(each); });
}

void CSkinEncoder::WriteSkin(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const StCollectedNodes collected = CollectSkinNodes(mesh.skinVertices, document->NodeLookup());

  // Fail before writing: a vertex whose count exceeds the slots read for it, or a payload that
  // could not be written with 32-bit sizes, must not first be built in full.
  for (const StSkinVertex& vertex : mesh.skinVertices) {
    const std::uint64_t used = SlotsWritten(vertex, collected.maximum);
    if (used > vertex.nodeNames.size() || used > vertex.weights.size()) {
      throw std::out_of_range("a skin vertex counts " + std::to_string(vertex.influenceCount) +
                              " influences but holds " + std::to_string(vertex.weights.size()));
    }
  }
  const std::uint64_t limit = document->limits.maxOutputBytes;
  const std::uint64_t fixedBytes =
      32 + 16 * static_cast<std::uint64_t>(mesh.skinVectorsA.size() + mesh.skinVectorsB.size()) +
      4 * static_cast<std::uint64_t>(collected.nodes.size());
  const std::uint64_t slotBytes = 8 * static_cast<std::uint64_t>(collected.maximum);
  if (fixedBytes > limit ||
      (slotBytes != 0 && mesh.skinVertices.size() > (limit - fixedBytes) / slotBytes)) {
    throw CFormatError("a skin tag would not fit in an output file");
  }

  AppendU32(tag.payload, static_cast<std::uint32_t>(collected.nodes.size()));
  AppendU32(tag.payload, mesh.vertexCount);
  AppendU32(tag.payload, static_cast<std::uint32_t>(collected.maximum));
  AppendU32(tag.payload, 1);
  SetHeaderSize(tag);
  for (const StVec4& vector : mesh.skinVectorsA) {
    AppendVec4(tag.payload, vector);
  }
  for (const StVec4& vector : mesh.skinVectorsB) {
    AppendVec4(tag.payload, vector);
  }
  // Each collected position is the first of its name, which is what a lookup by name gives.
  for (const std::int32_t position : collected.nodes) {
    AppendI32(tag.payload, position);
  }
  WriteSkinInfluences(tag, mesh.skinVertices, collected, document->NodeLookup());
  PadPayload(tag);
}

void CSkinEncoder::EncodeSkinCalc(StEncodedTag& tag) {
  skinCalcPayloads_.Write(tag.source->simMesh, tag,
                          [this](StEncodedTag& each) { WriteSkinCalc(each); });
}

void CSkinEncoder::WriteSkinCalc(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.skinCalcVectors.size()));
  if (!mesh.skinCalcVectors.empty()) {
    const CFirstEqualVectors firstEqual(mesh.skinVectorsA);
    for (const StVec4& vector : mesh.skinCalcVectors) {
      AppendI32(tag.payload, firstEqual.Find(vector));
    }
  }
  PadPayload(tag);
}

void CSkinEncoder::EncodeSkinPaste(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.skinPasteIndices.size()));
  for (const std::uint32_t value : mesh.skinPasteIndices) {
    AppendU32(tag.payload, value);
  }
  PadPayload(tag);
}
