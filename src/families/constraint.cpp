#include "families/constraint.h"

#include <array>
#include <string_view>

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
  std::array<F32Bits, 4> values;
  for (F32Bits& value : values) {
    value = cursor.ReadF32Bits();
  }
  mesh.forceValues = values;
  cursor.SeekInTag(48);
  mesh.forceEntries.clear();
  mesh.forceEntries.Append(cursor.ReadEntries(count, kForceEntrySize));
}

namespace {

// A record of the kind whose entries, `entrySize` bytes each, begin at `entriesAt` in the tag;
// their count is the tag's first payload word, and the header parameter follows it when the kind
// has one.
StConstraint ReadRecord(CCursor& cursor, const char* kind, bool headerParam,
                        std::uint64_t entriesAt, std::uint32_t entrySize) {
  StConstraint record;
  record.name = kind;
  const std::uint32_t count = cursor.ReadU32();
  if (headerParam) {
    record.headerParam = cursor.ReadI32();
  }
  cursor.SeekInTag(entriesAt);
  record.entries = CFileEntries(entrySize);
  record.entries.Append(cursor.ReadEntries(count, entrySize));
  return record;
}

}  // namespace

// Standard and bend links share one layout: 16-bit vertices, three values.
void CConstraintParser::ParseStdLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadRecord(cursor, "Standard", true, 32, 16));
}

void CConstraintParser::ParseBendLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadRecord(cursor, "Bend", true, 32, 16));
}

// A vertex and a value.
void CConstraintParser::ParseFixation(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadRecord(cursor, "Fixation", false, 16, 8));
}

// Two 32-bit vertices and two values.
void CConstraintParser::ParseStretchLink(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadRecord(cursor, "Stretch", false, 16, 16));
}

// Two 16-bit vertices, a word and four stiffness values.
void CConstraintParser::ParseBendingStiffness(StSimMesh& mesh) {
  mesh.constraints.push_back(ReadRecord(cursor, "BendStiffness", true, 32, 24));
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
  AppendEntries(tag.payload, mesh.forceEntries);
  PadPayload(tag);
}

namespace {

// The first record of the kind, or none: later records of a kind never reach the output.
const StConstraint* FirstOfKind(const StEncodedTag& tag, std::string_view kind) {
  const StSimMesh& mesh = *tag.source->simMesh;
  const std::int32_t index = mesh.FindConstraintIndex(kind);
  return index < 0 ? nullptr : &CheckedAt(mesh.constraints, index);
}

// The record's entry count, the header parameter where the kind has one (and, for the
// stiffness, a one), then the entries as they were read.
void WriteRecord(StEncodedTag& tag, std::string_view kind, bool headerParam,
                 bool stiffnessOne = false) {
  const StConstraint* record = FirstOfKind(tag, kind);
  if (record == nullptr) {
    return;
  }
  AppendU32(tag.payload, static_cast<std::uint32_t>(record->entries.size()));
  if (headerParam) {
    AppendI32(tag.payload, record->headerParam);
  }
  if (stiffnessOne) {
    AppendF32Bits(tag.payload, kOneF32);
  }
  SetHeaderSize(tag);
  AppendEntries(tag.payload, record->entries);
  PadPayload(tag);
}

}  // namespace

void CConstraintEncoder::EncodeStdLink(StEncodedTag& tag) {
  WriteRecord(tag, "Standard", true);
}

void CConstraintEncoder::EncodeBendLink(StEncodedTag& tag) {
  WriteRecord(tag, "Bend", true);
}

void CConstraintEncoder::EncodeFixation(StEncodedTag& tag) {
  WriteRecord(tag, "Fixation", false);
}

void CConstraintEncoder::EncodeStretchLink(StEncodedTag& tag) {
  WriteRecord(tag, "Stretch", false);
}

void CConstraintEncoder::EncodeBendingStiffness(StEncodedTag& tag) {
  WriteRecord(tag, "BendStiffness", true, true);
}
