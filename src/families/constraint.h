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

  void ParseForce(StTag& tag);
  // A record of the tag's kind: its entry count, its header parameter where the kind has one, its
  // entries.
  void ParseConstraint(StTag& tag);
};

class CConstraintEncoder : public CFamilyEncoder {
 public:
  using CFamilyEncoder::CFamilyEncoder;

  void EncodeForce(StEncodedTag& tag);
  // Writes the first record of the tag's kind; nothing when the mesh has none.
  void EncodeConstraint(StEncodedTag& tag);
};
