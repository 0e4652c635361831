#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/values.h"

class CCursor;
class CGameCloth;
struct StEncodedTag;
struct StSimMesh;

// Forces, links, fixations and bending stiffness of a simulation mesh.

// One entry of a link or fixation tag; the collision vertex groups use it as well.
struct StConstraintLink {
  std::int32_t vertex0 = 0;
  F32Bits value0 = 0;
  std::int32_t vertex1 = 0;
  F32Bits value1 = 0;
  std::uint32_t aux = 0;
  F32Bits value2 = 0;
};

struct StBendStiffnessLink : StConstraintLink {
  std::vector<F32Bits> stiffness;  // always four values after decoding
};

struct StConstraint {
  std::string name;  // "Standard", "Bend", "Stretch", "Fixation" or "BendStiffness"
  std::vector<StConstraintLink> links;
  std::vector<StBendStiffnessLink> stiffnessLinks;
  std::int32_t headerParam = 0;
};

struct StForceEntry {
  std::int32_t vertex = 0;
  F32Bits value = 0;
};

class CConstraintParser {
 public:
  CConstraintParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  void ParseForce(StSimMesh& mesh);
  void ParseStdLink(StSimMesh& mesh);
  void ParseBendLink(StSimMesh& mesh);
  void ParseFixation(StSimMesh& mesh);
  void ParseStretchLink(StSimMesh& mesh);
  void ParseBendingStiffness(StSimMesh& mesh);

  CCursor& cursor;
  CGameCloth& document;
};

class CConstraintEncoder {
 public:
  CConstraintEncoder(std::vector<std::uint8_t>& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  void EncodeForce(StEncodedTag& tag);
  void EncodeStdLink(StEncodedTag& tag);
  void EncodeBendLink(StEncodedTag& tag);
  void EncodeFixation(StEncodedTag& tag);
  void EncodeStretchLink(StEncodedTag& tag);
  void EncodeBendingStiffness(StEncodedTag& tag);

  std::vector<std::uint8_t>& output;
  std::shared_ptr<CGameCloth> document;
};
