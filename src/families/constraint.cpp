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

// A list of links as every link tag holds it: the count at +12, for the layouts that carry one a
// header value at +16, then from `listStart` one entry of `entryBytes` per link, each read by
// `readLink`.
template <typename Link, typename ReadLink>
StConstraint ReadLinks(CCursor& cursor, const char* kind, bool withHeaderParam,
                       std::uint64_t listStart, std::uint64_t entryBytes,
                       std::vector<Link> StConstraint::*links, ReadLink readLink) {
  StConstraint record;
  record.name = kind;
  const std::uint32_t count = cursor.ReadU32();
  if (withHeaderParam) {
    record.headerParam = cursor.ReadI32();
  }
  cursor.SeekInTag(listStart);
  cursor.RequireEntries(count, entryBytes);
  (record.*links).reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    (record.*links).push_back(readLink());
  }
  return record;
}

// Standard and bend links share one layout: 16-bit vertices, three values.
StConstraint ReadShortLinks(CCursor& cursor, const char* kind) {
  return ReadLinks(cursor, kind, true, 32, 16, &StConstraint::links, [&] {
    StConstraintLink link;
    link.vertex0 = cursor.ReadU16();
    link.vertex1 = cursor.ReadU16();
    link.value0 = cursor.ReadF32Bits();
    link.value1 = cursor.ReadF32Bits();
    link.value2 = cursor.ReadF32Bits();
    return link;
  });
}

}  // namespace

void CConstraintParser::ParseStdLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadShortLinks(cursor, "Standard"));
}

void CConstraintParser::ParseBendLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadShortLinks(cursor, "Bend"));
}

void CConstraintParser::ParseFixation(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadLinks(cursor, "Fixation", false, 16, 8, &StConstraint::links, [&] {
    StConstraintLink link;
    link.vertex0 = static_cast<std::int32_t>(cursor.ReadU32());
    link.value0 = cursor.ReadF32Bits();
    link.value1 = kOneF32;
    link.value2 = kOneF32;
    return link;
  }));
}

void CConstraintParser::ParseStretchLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadLinks(cursor, "Stretch", false, 16, 16, &StConstraint::links, [&] {
    StConstraintLink link;
    link.vertex0 = static_cast<std::int32_t>(cursor.ReadU32());
    link.vertex1 = static_cast<std::int32_t>(cursor.ReadU32());
    link.value0 = cursor.ReadF32Bits();
    link.value1 = cursor.ReadF32Bits();
    link.value2 = kOneF32;
    return link;
  }));
}

void CConstraintParser::ParseBendingStiffness(StSimMesh& mesh) {
  mesh.constraints.push_back(
      ReadLinks(cursor, "BendStiffness", true, 32, 24, &StConstraint::stiffnessLinks, [&] {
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
        return link;
      }));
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
  tag.payload.reserve(tag.payload.size() + 8 * mesh.forceEntries.size() + 8);
  for (const StForceEntry& entry : mesh.forceEntries) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(entry.vertex));
    AppendF32Bits(tag.payload, entry.value);
  }
  PadPayload(tag);
}

namespace {

// The first record of the kind as a link tag, or nothing when the mesh has none (later records
// of a kind never reach the output): its count, then `head` writes the rest of the fixed part
// and `appendLink` each entry of the record's list.
template <typename Link, typename Head, typename AppendLink>
void WriteLinks(StEncodedTag& tag, const std::string& kind, std::vector<Link> StConstraint::*links,
                Head head, AppendLink appendLink) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const std::int32_t index = mesh.FindConstraintIndex(kind);
  if (index < 0) {
    return;
  }
  const StConstraint& record = CheckedAt(mesh.constraints, index);
  const std::vector<Link>& list = record.*links;
  AppendU32(tag.payload, static_cast<std::uint32_t>(list.size()));
  head(record);
  SetHeaderSize(tag);
  tag.payload.reserve(tag.payload.size() + 24 * list.size() + 16);
  for (const Link& link : list) {
    appendLink(link);
  }
  PadPayload(tag);
}

void WriteShortLinks(StEncodedTag& tag, const std::string& kind) {
  WriteLinks(
      tag, kind, &StConstraint::links,
      [&](const StConstraint& record) { AppendI32(tag.payload, record.headerParam); },
      [&](const StConstraintLink& link) {
        AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex0));
        AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex1));
        AppendF32Bits(tag.payload, link.value0);
        AppendF32Bits(tag.payload, link.value1);
        AppendF32Bits(tag.payload, link.value2);
      });
}

void NoHead(const StConstraint&) {}

}  // namespace

void CConstraintEncoder::EncodeStdLink(StEncodedTag& tag) {
  WriteShortLinks(tag, "Standard");
}

void CConstraintEncoder::EncodeBendLink(StEncodedTag& tag) {
  WriteShortLinks(tag, "Bend");
}

void CConstraintEncoder::EncodeFixation(StEncodedTag& tag) {
  WriteLinks(tag, "Fixation", &StConstraint::links, NoHead, [&](const StConstraintLink& link) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex0));
    AppendF32Bits(tag.payload, link.value0);
  });
}

void CConstraintEncoder::EncodeStretchLink(StEncodedTag& tag) {
  WriteLinks(tag, "Stretch", &StConstraint::links, NoHead, [&](const StConstraintLink& link) {
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex0));
    AppendU32(tag.payload, static_cast<std::uint32_t>(link.vertex1));
    AppendF32Bits(tag.payload, link.value0);
    AppendF32Bits(tag.payload, link.value1);
  });
}

void CConstraintEncoder::EncodeBendingStiffness(StEncodedTag& tag) {
  WriteLinks(
      tag, "BendStiffness", &StConstraint::stiffnessLinks,
      [&](const StConstraint& record) {
        AppendI32(tag.payload, record.headerParam);
        AppendF32Bits(tag.payload, kOneF32);
      },
      [&](const StBendStiffnessLink& link) {
        AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex0));
        AppendU16(tag.payload, static_cast<std::uint16_t>(link.vertex1));
        AppendU32(tag.payload, link.aux);
        for (std::int64_t k = 0; k < 4; ++k) {
          AppendF32Bits(tag.payload, CheckedAt(link.stiffness, k));
        }
      });
}
