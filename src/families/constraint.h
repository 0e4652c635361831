#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CCursor;
class CGameCloth;
class COutputStream;
struct StEncodedTag;
struct StSimMesh;
struct StTag;

// Forces, links, fixations and bending stiffness of a simulation mesh.

class CConstraintParser {
 public:
  CConstraintParser(CCursor& cursorRef, CGameCloth& documentRef)
      : cursor(cursorRef), document(documentRef) {}

  // Decodes a tag of the family.
  void Parse(StTag& tag);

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
  CConstraintEncoder(COutputStream& outputRef, std::shared_ptr<CGameCloth> documentRef)
      : output(outputRef), document(std::move(documentRef)) {}

  // Encodes a tag of the family; false for a type the family does not write.
  bool Encode(StEncodedTag& tag);

  void EncodeForce(StEncodedTag& tag);
  void EncodeStdLink(StEncodedTag& tag);
  void EncodeBendLink(StEncodedTag& tag);
  void EncodeFixation(StEncodedTag& tag);
  void EncodeStretchLink(StEncodedTag& tag);
  void EncodeBendingStiffness(StEncodedTag& tag);

  COutputStream& output;
  std::shared_ptr<CGameCloth> document;
};
