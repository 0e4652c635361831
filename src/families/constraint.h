#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"

// Forces, links, fixations and bending stiffness of a simulation mesh.

class CConstraintParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Decodes a tag of the family.
  void Parse(StTag& tag);

  void ParseForce(StSimMesh& mesh);
  void ParseStdLink(StSimMesh& mesh);
  void ParseBendLink(StSimMesh& mesh);
  void ParseFixation(StSimMesh& mesh);
  void ParseStretchLink(StSimMesh& mesh);
  void ParseBendingStiffness(StSimMesh& mesh);
};

class CConstraintEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeForce(StEncodedTag& tag);
  void EncodeStdLink(StEncodedTag& tag);
  void EncodeBendLink(StEncodedTag& tag);
  void EncodeFixation(StEncodedTag& tag);
  void EncodeStretchLink(StEncodedTag& tag);
  void EncodeBendingStiffness(StEncodedTag& tag);
};
