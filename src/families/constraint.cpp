#include "families/constraint.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "writer/encoded_tag.h"

std::int32_t StSimMesh::FindConstraintIndex(const std::string& name) const {
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].name == name) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

void CConstraintParser::ParseForce(StSimMesh& /*mesh*/) {}
void CConstraintParser::ParseStdLink(StSimMesh& /*mesh*/) {}
void CConstraintParser::ParseBendLink(StSimMesh& /*mesh*/) {}
void CConstraintParser::ParseFixation(StSimMesh& /*mesh*/) {}
void CConstraintParser::ParseStretchLink(StSimMesh& /*mesh*/) {}
void CConstraintParser::ParseBendingStiffness(StSimMesh& /*mesh*/) {}

void CConstraintEncoder::EncodeForce(StEncodedTag& /*tag*/) {}
void CConstraintEncoder::EncodeStdLink(StEncodedTag& /*tag*/) {}
void CConstraintEncoder::EncodeBendLink(StEncodedTag& /*tag*/) {}
void CConstraintEncoder::EncodeFixation(StEncodedTag& /*tag*/) {}
void CConstraintEncoder::EncodeStretchLink(StEncodedTag& /*tag*/) {}
void CConstraintEncoder::EncodeBendingStiffness(StEncodedTag& /*tag*/) {}
