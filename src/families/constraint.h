#pragma once

#include <cstdint>
#include <vector>

#include "families/family.h"
#include "format/tag_types.h"

// Forces, links, fixations and bending stiffness of a simulation mesh. The link, fixation and
// stiffness tags share one decoding and one encoding, by the layout of their kind.

class CConstraintParser : public CFamilyParser {
 public:
  using CFamilyParser::CFamilyParser;

  // Version 1.
  void ParseForce(StTag& tag);
  void ParseConstraint(StTag& tag);

  // Version 2.
  void ReadForce(StTag& tag, CTagBytes& bytes);
  void ReadConstraint(StTag& tag, CTagBytes& bytes);
};

class CConstraintEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeForce(StEncodedTag& tag);
  // Writes the first record of the tag's kind; nothing when the mesh has none.
  void EncodeConstraint(StEncodedTag& tag);
};

inline constexpr StTypeOperations<CConstraintParser, CConstraintEncoder> kConstraintOperations[] = {
    {kTagForce, &CConstraintParser::ParseForce, &CConstraintParser::ReadForce,
     &CConstraintEncoder::EncodeForce},
    {kTagCtStdLink, &CConstraintParser::ParseConstraint, &CConstraintParser::ReadConstraint,
     &CConstraintEncoder::EncodeConstraint},
    {kTagCtBendLink, &CConstraintParser::ParseConstraint, &CConstraintParser::ReadConstraint,
     &CConstraintEncoder::EncodeConstraint},
    {kTagCtFixation, &CConstraintParser::ParseConstraint, &CConstraintParser::ReadConstraint,
     &CConstraintEncoder::EncodeConstraint},
    {kTagCtStretchLink, &CConstraintParser::ParseConstraint, &CConstraintParser::ReadConstraint,
     &CConstraintEncoder::EncodeConstraint},
    {kTagBendingStiffness, &CConstraintParser::ParseConstraint, &CConstraintParser::ReadConstraint,
     &CConstraintEncoder::EncodeConstraint},
};
