#include "families/skin.h"

#include <algorithm>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/float_key_index.h"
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

namespace {

// A list of words: the count at +12, the words from +16. Each word becomes an entry of `list`,
// which the tag's list replaces, by `entryOf`.
template <typename Entry, typename EntryOf>
void ReadWordList(CCursor& cursor, std::vector<Entry>& list, EntryOf entryOf) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  cursor.RequireEntries(count, 4);
  list.clear();
  list.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    list.push_back(entryOf(cursor.ReadU32()));
  }
}

}  // namespace

void CSkinParser::ParseSkinCalc(StSimMesh& mesh) {
  ReadWordList(cursor, mesh.skinCalcVectors,
               [&](std::uint32_t index) { return CheckedAt(mesh.skinVectorsA, index); });
}

void CSkinParser::ParseSkinPaste(StSimMesh& mesh) {
  ReadWordList(cursor, mesh.skinPasteIndices, [](std::uint32_t word) { return word; });
}

// ---- Encoding ----------------------------------------------------------------------------------

namespace {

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
  const StSimMesh& mesh = *tag.source->simMesh;
  if (skinPayloads_.CopyTo(&mesh, tag)) {
    return;
  }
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
  tag.payload.reserve(fixedBytes + slotBytes * mesh.skinVertices.size() + 16);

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
  skinPayloads_.Keep(&mesh, tag);
}

void CSkinEncoder::EncodeSkinCalc(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  if (skinCalcPayloads_.CopyTo(&mesh, tag)) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.skinCalcVectors.size()));
  if (!mesh.skinCalcVectors.empty()) {
    CFloatKeyIndex firstEqual;
    for (std::size_t i = 0; i < mesh.skinVectorsA.size(); ++i) {
      firstEqual.Insert(0, mesh.skinVectorsA[i], static_cast<std::int32_t>(i));
    }
    tag.payload.reserve(tag.payload.size() + 4 * mesh.skinCalcVectors.size() + 12);
    for (const StVec4& vector : mesh.skinCalcVectors) {
      AppendI32(tag.payload, firstEqual.Find(0, vector));
    }
  }
  PadPayload(tag);
  skinCalcPayloads_.Keep(&mesh, tag);
}

void CSkinEncoder::EncodeSkinPaste(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.skinPasteIndices.size()));
  tag.payload.reserve(tag.payload.size() + 4 * mesh.skinPasteIndices.size() + 12);
  for (const std::uint32_t value : mesh.skinPasteIndices) {
    AppendU32(tag.payload, value);
  }
  PadPayload(tag);
}
