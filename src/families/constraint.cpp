#include "families/constraint.h"

#include "document/cloth_document.h"
#include "encoding/encoded_tag.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/tag_layouts.h"

namespace {

const StConstraintLayout& KindLayoutOf(const StTag& tag) {
  // Only the constraint types reach the family's constraint operations.
  return *ConstraintLayoutOfType(tag.eType);
}

}  // namespace

// ---- Decoding ----------------------------------------------------------------------------------

void CConstraintParser::ParseForce(StTag& tag) {
  namespace fc = layout::force;
  StSimMesh& mesh = *tag.simMesh;
  for (std::size_t i = 0; i < mesh.forceValues.size(); ++i) {
    mesh.forceValues[i] = cursor.ReadField(fc::Value(i));
  }
  mesh.forceEntries.Assign(cursor.ReadList(LayoutFor(fc::v1::kEntries, fc::v2::kEntries)));
}

void CConstraintParser::ParseConstraint(StTag& tag) {
  namespace ct = layout::constraint;
  // A version-2 tag written without a record of its kind is its bare header: it adds none.
  if (ReadsWrittenForm() && !cursor.HoldsInTag(kTagHeaderSize, 1)) {
    return;
  }
  const StConstraintLayout& kind = KindLayoutOf(tag);
  StConstraint record;
  record.kind = kind.kind;
  if (kind.headerParam) {
    record.headerParam = cursor.ReadField(ct::kHeaderParam);
  }
  record.entries = CFileEntries(kind.entrySize);
  record.entries.Append(cursor.ReadList(ConstraintEntries(kind, ReadsWrittenForm() ? 2 : 1)));
  tag.simMesh->constraints.push_back(std::move(record));
}

// ---- Encoding ----------------------------------------------------------------------------------

void CConstraintEncoder::EncodeForce(StEncodedTag& tag) {
  namespace fc = layout::force;
  const StSimMesh& mesh = *tag.source->simMesh;
  CLayoutWriter out(tag, fc::v2::kLayout);
  for (std::size_t i = 0; i < mesh.forceValues.size(); ++i) {
    out.Set(fc::Value(i), mesh.forceValues[i]);
  }
  out.Write(mesh.forceEntries);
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
  CLayoutWriter out(tag, kind.v2);
  if (kind.headerParam) {
    out.Set(ct::kHeaderParam, record.headerParam);
  }
  out.Write(record.entries);
}
