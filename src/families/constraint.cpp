#include "families/constraint.h"

#include <array>

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "encoding/encoded_tag.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

const StConstraintLayout& KindLayoutOf(const StTag& tag) {
  // Only the constraint types reach the family's constraint operations.
  return *ConstraintLayoutOfType(tag.eType);
}

StList EntriesOf(const StConstraintLayout& kind) {
  return StList{kind.entrySize, "entry list"};
}

template <typename Read>
std::array<F32Bits, 4> ReadForceValues(Read read) {
  std::array<F32Bits, 4> values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = read(layout::force::Value(i));
  }
  return values;
}

}  // namespace

// ---- Decoding ----------------------------------------------------------------------------------

void CConstraintParser::ParseForce(StTag& tag) {
  namespace fc = layout::force;
  StSimMesh& mesh = *tag.simMesh;
  mesh.forceValues = ReadForceValues([this](const F32Field& field) { return cursor.Field(field); });
  mesh.forceEntries.Assign(cursor.ListCountedBy(fc::kEntryCount, fc::v1::kFixedPart, fc::kEntries));
}

void CConstraintParser::ReadForce(StTag& tag, CTagBytes& bytes) {
  namespace fc = layout::force;
  StSimMesh& mesh = *tag.simMesh;
  mesh.forceValues = ReadForceValues([&bytes](const F32Field& field) { return bytes.Get(field); });
  mesh.forceEntries.Assign(bytes.ListCountedBy(fc::kEntryCount, tag.sSize, fc::kEntries));
}

// A record of the tag's kind: the entry count, the header parameter where the kind has one, then
// the entries.
void CConstraintParser::ParseConstraint(StTag& tag) {
  namespace ct = layout::constraint;
  const StConstraintLayout& kind = KindLayoutOf(tag);
  StConstraint record;
  record.kind = kind.kind;
  if (kind.headerParam) {
    record.headerParam = cursor.Field(ct::kHeaderParam);
  }
  record.entries = CFileEntries(kind.entrySize);
  record.entries.Append(cursor.ListCountedBy(ct::kEntryCount, kind.entriesAtV1, EntriesOf(kind)));
  tag.simMesh->constraints.push_back(std::move(record));
}

void CConstraintParser::ReadConstraint(StTag& tag, CTagBytes& bytes) {
  namespace ct = layout::constraint;
  // A tag written without a record of its kind is its bare header: it adds none.
  if (bytes.Size() == kTagHeaderSize) {
    return;
  }
  const StConstraintLayout& kind = KindLayoutOf(tag);
  StConstraint record;
  record.kind = kind.kind;
  if (kind.headerParam) {
    record.headerParam = bytes.Get(ct::kHeaderParam);
  }
  record.entries = CFileEntries(kind.entrySize);
  record.entries.Append(bytes.ListCountedBy(ct::kEntryCount, tag.sSize, EntriesOf(kind)));
  tag.simMesh->constraints.push_back(std::move(record));
}

// ---- Encoding ----------------------------------------------------------------------------------

void CConstraintEncoder::EncodeForce(StEncodedTag& tag) {
  namespace fc = layout::force;
  const StSimMesh& mesh = *tag.source->simMesh;
  CFixedPart part(tag);
  part.Put(fc::kEntryCount, static_cast<std::uint32_t>(mesh.forceEntries.size()));
  for (std::size_t i = 0; i < mesh.forceValues.size(); ++i) {
    part.Put(fc::Value(i), mesh.forceValues[i]);
  }
  part.Put(fc::v2::kZero, 0u);
  part.End(fc::v2::kFixedPart);
  AppendEntries(tag.payload, mesh.forceEntries);
  PadPayload(tag);
}

void CConstraintEncoder::EncodeConstraint(StEncodedTag& tag) {
  namespace ct = layout::constraint;
  const StConstraintLayout& kind = KindLayoutOf(*tag.source);
  const StSimMesh& mesh = *tag.source->simMesh;
  // The first record of the kind, or none: later records of a kind never reach the output.
  const std::int32_t index = mesh.FindConstraintIndex(kind.kind);
  if (index < 0) {
    return;
  }
  const StConstraint& record = mesh.constraints[static_cast<std::size_t>(index)];
  CFixedPart part(tag);
  part.Put(ct::kEntryCount, static_cast<std::uint32_t>(record.entries.size()));
  if (kind.headerParam) {
    part.Put(ct::kHeaderParam, record.headerParam);
  }
  if (kind.kind == ConstraintKind::kBendStiffness) {
    part.Put(ct::v2::kStiffnessOne, kOneF32);
  }
  part.End(kind.fixedPartV2);
  AppendEntries(tag.payload, record.entries);
  PadPayload(tag);
}
