#include "families/collision.h"

#include <stdexcept>

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"

namespace {

constexpr int kCapsuleParamCount = 8;
// A collision vertex group whose fixed part was 80 bytes keeps that length; any other becomes 96.
constexpr std::uint32_t kShortColVtxHeader = 80;

}  // namespace

void CColParser::Parse(StTag& tag) {
  switch (tag.eType) {
    case kTagCols:
      ParseCols();
      return;
    case kTagColPack:
      ParseColPack();
      return;
    case kTagCapsuleStandard:
      ParseCapsule(tag, false);
      return;
    case kTagCapsuleTapered:
      ParseCapsule(tag, true);
      return;
    case kTagColVtx:
      ParseColVtx(tag, *tag.simMesh);
      return;
    case kTagColIdTbl:
      ParseColIdTable();
      return;
    default:
      return;  // an identifier entry carries nothing over
  }
}

bool CColEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagCols:
      EncodeCols(tag);
      return true;
    case kTagColPack:
      EncodeColPack(tag);
      return true;
    case kTagCapsuleStandard:
      EncodeCapsule(tag, false);
      return true;
    case kTagCapsuleTapered:
      EncodeCapsule(tag, true);
      return true;
    case kTagColVtx:
      EncodeColVtx(tag);
      return true;
    case kTagColIdTbl:
      EncodeColIdTable(tag);
      return true;
    case kTagColIdInfo:
      EncodeColIdInfo(tag);
      return true;
    default:
      return false;
  }
}

// ---- Shape containers and capsules -------------------------------------------------------------

void CColParser::ParseCols() {}
void CColParser::ParseColPack() {}

void CColParser::ParseCapsule(StTag& tag, bool tapered) {
  StCapsule capsule;
  const std::int32_t nameIndex = cursor.ReadI32();
  std::int64_t nodeIndex = cursor.ReadI32();
  capsule.params.reserve(kCapsuleParamCount);
  for (int i = 0; i < kCapsuleParamCount; ++i) {
    capsule.params.push_back(cursor.ReadF32Bits());
  }
  if (tapered) {
    capsule.extraParam = cursor.ReadF32Bits();
  }
  capsule.trailingWord = cursor.ReadU32();

  const auto nodeCount = static_cast<std::int64_t>(document.nodeTable.size());
  if (nodeIndex >= nodeCount) {
    // The tapered capsule's message has never carried the log prefix.
    document.console.Out(
        tapered ? "Invalid capsule join. Could not get node table index.\n"
                : "\t{QVR Log} Invalid capsule join. Could not get node table index.\n");
    nodeIndex = nodeCount - 1;
  }
  capsule.name = CheckedAt(document.stringTable, nameIndex);
  capsule.nodeName = CheckedAt(document.nodeTable, nodeIndex).name;
  document.AddCapsule(tag, std::move(capsule));
}

void CColEncoder::EncodeCols(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendI32(tag.payload, -1);
  AppendZeros(tag.payload, 32);
  SetHeaderSize(tag);
}

void CColEncoder::EncodeColPack(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, 0);
  // An empty pack has no shape type to name.
  AppendU32(tag.payload, tag.source->children.empty() ? 0 : tag.source->children.front()->eType);
  SetHeaderSize(tag);
}

void CColEncoder::EncodeCapsule(StEncodedTag& tag, bool tapered) {
  // Every capsule that reaches the encoder was decoded; an empty record only guards the access.
  static const StCapsule kNoCapsule;
  const StCapsule* record = document->CapsuleOf(*tag.source);
  const StCapsule& capsule = record != nullptr ? *record : kNoCapsule;
  AppendI32(tag.payload, document->StringIndexOf(capsule.name));
  AppendI32(tag.payload, document->NodeIndexOf(capsule.nodeName));
  for (const F32Bits param : capsule.params) {
    AppendF32Bits(tag.payload, param);
  }
  if (tapered) {
    AppendF32Bits(tag.payload, capsule.extraParam);
  }
  AppendU32(tag.payload, capsule.trailingWord);
  AppendZeros(tag.payload, tapered ? 48 : 32);
  SetHeaderSize(tag);
}

// ---- Collision vertex groups -------------------------------------------------------------------

void CColParser::ParseColVtx(StTag& tag, StSimMesh& mesh) {
  StColVtxGroup group;
  group.headerSize = tag.sSize;
  group.word0 = cursor.ReadU32();
  cursor.SeekInTag(48);
  group.word1 = cursor.ReadU32();
  group.entryCount = cursor.ReadU32();
  group.indexCount = cursor.ReadU32();
  group.word4 = cursor.ReadU32();

  cursor.SeekInTag(group.headerSize);
  cursor.RequireEntries(group.entryCount, 16);
  group.entries.reserve(group.entryCount);
  for (std::uint32_t i = 0; i < group.entryCount; ++i) {
    StConstraintLink entry;
    entry.vertex0 = cursor.ReadI32();
    entry.vertex1 = cursor.ReadI32();
    entry.value0 = cursor.ReadF32Bits();
    entry.value1 = cursor.ReadF32Bits();
    entry.value2 = kOneF32;
    group.entries.push_back(entry);
  }
  cursor.RequireEntries(group.indexCount, 4);
  group.indices.reserve(group.indexCount);
  for (std::uint32_t i = 0; i < group.indexCount; ++i) {
    group.indices.push_back(cursor.ReadI32());
  }

  // The tag keeps its group's position as a 16-bit value; past 32767 groups it no longer finds
  // its group and the encoding fails.
  tag.colVtxIndex = static_cast<std::int16_t>(mesh.colVtxGroups.size());
  mesh.colVtxGroups.push_back(std::move(group));
}

void CColEncoder::EncodeColVtx(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const std::int16_t position = tag.source->colVtxIndex;
  if (position < 0 || static_cast<std::size_t>(position) > mesh.colVtxGroups.size()) {
    throw std::runtime_error("Col group index cannot be greater than sim mesh array.");
  }
  const StColVtxGroup& group = CheckedAt(mesh.colVtxGroups, position);

  AppendU32(tag.payload, group.word0);
  AppendZeros(tag.payload, 32);
  AppendU32(tag.payload, group.word1);
  AppendU32(tag.payload, group.entryCount);
  AppendU32(tag.payload, group.indexCount);
  AppendU32(tag.payload, group.word4);
  AppendZeros(tag.payload, group.headerSize == kShortColVtxHeader ? 16 : 32);
  SetHeaderSize(tag);
  for (const StConstraintLink& entry : group.entries) {
    AppendI32(tag.payload, entry.vertex0);
    AppendI32(tag.payload, entry.vertex1);
    AppendF32Bits(tag.payload, entry.value0);
    AppendF32Bits(tag.payload, entry.value1);
  }
  for (const std::int32_t index : group.indices) {
    AppendI32(tag.payload, index);
  }
  PadPayload(tag);
}

// ---- Collision identifiers ---------------------------------------------------------------------

void CColParser::ParseColIdTable() {
  cursor.Skip(4);  // child count
  const std::uint32_t count = cursor.ReadU32();
  // Only the last text is kept.
  document.WalkStringChildren(count,
                              [this](std::string&& text) { document.colIdName = std::move(text); });
}

void CColEncoder::EncodeColIdTable(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, ChildCount(tag));
  SetHeaderSize(tag);
}

void CColEncoder::EncodeColIdInfo(StEncodedTag& tag) {
  AppendU32(tag.payload, ChildCount(tag));
  AppendU32(tag.payload, 0);
  AppendU32(tag.payload, 1);
  AppendU32(tag.payload, 1);
  SetHeaderSize(tag);
  AppendZeros(tag.payload, 8);
  PadPayload(tag);
}
