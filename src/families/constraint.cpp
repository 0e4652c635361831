#include "families/constraint.h"

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_types.h"

void CConstraintParser::Parse(StTag& tag) {
  StSimMesh& mesh = *tag.simMesh;
  switch (tag.eType) {
    case kTagForce:
      ParseForce(mesh);
      return;
    case kTagCtStdLink:
      ParseStdLink(mesh);
      return;
    case kTagCtBendLink:
      ParseBendLink(mesh);
      return;
    case kTagCtFixation:
      ParseFixation(mesh);
      return;
    case kTagCtStretchLink:
      ParseStretchLink(mesh);
      return;
    case kTagBendingStiffness:
      ParseBendingStiffness(mesh);
      return;
    default:
      return;
  }
}

bool CConstraintEncoder::Encode(StEncodedTag& tag) {
  switch (tag.source->eType) {
    case kTagForce:
      EncodeForce(tag);
      return true;
    case kTagCtStdLink:
      EncodeStdLink(tag);
      return true;
    case kTagCtBendLink:
      EncodeBendLink(tag);
      return true;
    case kTagCtFixation:
      EncodeFixation(tag);
      return true;
    case kTagCtStretchLink:
      EncodeStretchLink(tag);
      return true;
    case kTagBendingStiffness:
      EncodeBendingStiffness(tag);
      return true;
    default:
      return false;
  }
}

// ---- Decoding ----------------------------------------------------------------------------------

void CConstraintParser::ParseForce(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  std::vector<F32Bits> values;
  for (int i = 0; i < 4; ++i) {
    values.push_back(cursor.ReadF32Bits());
  }
  mesh.forceValues = std::move(values);
  cursor.SeekInTag(48);
  cursor.RequireEntries(count, 8);
  mesh.forceEntries.clear();
  mesh.forceEntries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StForceEntry entry;
    entry.vertex = static_cast<std::int32_t>(cursor.ReadU32());
    entry.value = cursor.ReadF32Bits();
    mesh.forceEntries.push_back(entry);
  }
}

namespace {

// Standard and bend links share one layout: 16-bit vertices, three values.
StConstraint ReadShortLinks(CCursor& cursor, const char* kind) {
  StConstraint record;
  record.name = kind;
  const std::uint32_t count = cursor.ReadU32();
  record.headerParam = cursor.ReadI32();
  cursor.SeekInTag(32);
  cursor.RequireEntries(count, 16);
  record.links.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StConstraintLink link;
    link.vertex0 = cursor.ReadU16();
    link.vertex1 = cursor.ReadU16();
    link.value0 = cursor.ReadF32Bits();
    link.value1 = cursor.ReadF32Bits();
    link.value2 = cursor.ReadF32Bits();
    record.links.push_back(link);
  }
  return record;
}

}  // namespace

void CConstraintParser::ParseStdLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadShortLinks(cursor, "Standard"));
}

void CConstraintParser::ParseBendLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadShortLinks(cursor, "Bend"));
}

void CConstraintParser::ParseFixation(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  cursor.RequireEntries(count, 8);
  StConstraint record;
  record.name = "Fixation";
  record.links.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StConstraintLink link;
    link.vertex0 = static_cast<std::int32_t>(cursor.ReadU32());
    link.value0 = cursor.ReadF32Bits();
    link.value1 = kOneF32;
    link.value2 = kOneF32;
    record.links.push_back(link);
  }
  mesh.constraints.push_back(std::move(record));
}

void CConstraintParser::ParseStretchLink(StSimMesh& mesh) {
  const std::uint32_t count = cursor.ReadU32();
  cursor.SeekInTag(16);
  cursor.RequireEntries(count, 16);
  StConstraint record;
  record.name = "Stretch";
  record.links.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StConstraintLink link;
    link.vertex0 = static_cast<std::int32_t>(cursor.ReadU32());
    link.vertex1 = static_cast<std::int32_t>(cursor.ReadU32());
    link.value0 = cursor.ReadF32Bits();
    link.value1 = cursor.ReadF32Bits();
    link.value2 = kOneF32;
    record.links.push_back(link);
  }
  mesh.constraints.push_back(std::move(record));
}

void CConstraintParser::ParseBendingStiffness(StSimMesh& mesh) {
  StConstraint record;
  record.name = "BendStiffness";
  const std::uint32_t count = cursor.ReadU32();
  record.headerParam = cursor.ReadI32();
  cursor.SeekInTag(32);
  cursor.RequireEntries(count, 24);
  record.stiffnessLinks.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    StBendStiffnessLink link;
    link.value0 = kOneF32;
    link.value1 = kOneF32;
    link.value2 = kOneF32;
    link.vertex0 = cursor.ReadU16();
    link.vertex1 = cursor.ReadU16();
    link.aux = cursor.ReadU32();
    for (int k = 0; k < 4; ++k) {
      link.stiffness.push_back(cursor.ReadF32Bits());
    }
    record.stiffnessLinks.push_back(std::move(link));
  }
  mesh.constraints.push_back(std::move(record));
}

// ---- Encoding ----------------------------------------------------------------------------------

void CConstraintEncoder::EncodeForce(StEncodedTag& tag) {
  const StSimMesh& mesh = *tag.source->simMesh;
  AppendU32(tag.payload, static_cast<std::uint32_t>(mesh.forceEntries.size()));
  for (const F32Bits value : mesh.forceValues) {
    AppendF32Bits(tag.payload, value);
  }
  AppendU32(tag.payload, 0);
  SetHeaderSize(tag);
  for (const StForceEntry& entry : mesh.forceEntries) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(entry.vertex));
    AppendF32Bits(tag.payload, entry.value);
  }
  PadPayload(tag);
}

namespace {

// The first record of the kind, or none: later records of a kind never reach the output.
const StConstraint* FirstOfKind(const StEncodedTag& tag, const std::string& kind) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const std::int32_t index = mesh.FindConstraintIndex(kind);
  return index < 0 ? nullptr : &CheckedAt(mesh.constraints, index);
}

void WriteShortLinks(StEncodedTag& tag, const std::string& kind) {
  const StConstraint* record = FirstOfKind(tag, kind);
  if (record == nullptr) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(record->links.size()));
  AppendI32(tag.payload, record->headerParam);
  SetHeaderSize(tag);
  for (const StConstraintLink& link : record->links) {
    AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex0));
    AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex1));
    AppendF32Bits(tag.payload, link.value0);
    AppendF32Bits(tag.payload, link.value1);
    AppendF32Bits(tag.payload, link.value2);
  }
  PadPayload(tag);
}

}  // namespace

void CConstraintEncoder::EncodeStdLink(StEncodedTag& tag) {
  WriteShortLinks(tag, "Standard");
}

void CConstraintEncoder::EncodeBendLink(StEncodedTag& tag) {
  WriteShortLinks(tag, "Bend");
}

void CConstraintEncoder::EncodeFixation(StEncodedTag& tag) {
  const StConstraint* record = FirstOfKind(tag, "Fixation");
  if (record == nullptr) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(record->links.size()));
  SetHeaderSize(tag);
  for (const StConstraintLink& link : record->links) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex0));
    AppendF32Bits(tag.payload, link.value0);
  }
  PadPayload(tag);
}

void CConstraintEncoder::EncodeStretchLink(StEncodedTag& tag) {
  const StConstraint* record = FirstOfKind(tag, "Stretch");
  if (record == nullptr) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(record->links.size()));
  SetHeaderSize(tag);
  for (const StConstraintLink& link : record->links) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex0));
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex1));
    AppendF32Bits(tag.payload, link.value0);
    AppendF32Bits(tag.payload, link.value1);
  }
  PadPayload(tag);
}

void CConstraintEncoder::EncodeBendingStiffness(StEncodedTag& tag) {
  const StConstraint* record = FirstOfKind(tag, "BendStiffness");
  if (record == nullptr) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(record->stiffnessLinks.size()));
  AppendI32(tag.payload, record->headerParam);
  AppendF32Bits(tag.payload, kOneF32);
  SetHeaderSize(tag);
  for (const StBendStiffnessLink& link : record->stiffnessLinks) {
    AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex0));
    AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex1));
    AppendU32(tag.payload, link.aux);
    for (std::int64_t k = 0; k < 4; ++k) {
      AppendF32Bits(tag.payload, CheckedAt(link.stiffness, k));
    }
  }
  PadPayload(tag);
}
