// The decode dispatch: the one place that knows every family's parser. It sits above the
// families, which reach it only through the document's declared DecodeTag.

#include "document/cloth_document.h"
#include "families/collision.h"
#include "families/constraint.h"
#include "families/mesh.h"
#include "families/rcn.h"
#include "families/skin.h"
#include "families/vertex_pattern.h"
#include "format/tag_types.h"

// Construction and destruction live here, where the sub-parsers the document owns are complete.
CGameCloth::CGameCloth(std::span<const std::uint8_t> image, CConsole& consoleRef,
                       const StLimits& limitsRef)
    : fileImage(image),
      cursor(image),
      console(consoleRef),
      limits(limitsRef),
      textBudget_(limitsRef.TextBudget()) {}

CGameCloth::~CGameCloth() = default;

void CGameCloth::CreateSubParsers() {
  colParser = std::make_unique<CColParser>(cursor, *this);
  constraintParser = std::make_unique<CConstraintParser>(cursor, *this);
  meshParser = std::make_unique<CMeshParser>(cursor, *this);
  vertexParser = std::make_unique<CVertexParser>(cursor, *this);
  patternParser = std::make_unique<CPatternParser>(cursor, *this);
  skinParser = std::make_unique<CSkinParser>(cursor, *this);
  rcnParser = std::make_unique<CRcnParser>(cursor, *this);
}

void CGameCloth::DecodeTag(StTag* tag) {
  if (tag == nullptr || tag->eType == kTagRoot) {
    return;
  }
  try {
    DecodeTagPayload(*tag);
  } catch (...) {
    RethrowAt(tag->eType, tag->filePosition);
  }
}

void CGameCloth::DecodeTagPayload(StTag& tag) {
  cursor.EnterTag(tag.filePosition);
  const StTagType& type = TagTypeOf(tag.eType);
  if (type.needsMesh && tag.simMesh == nullptr) {
    // Outside every mesh there is no record to fill: the tag stays undecoded.
    if (tag.eType == kTagPattern) {
      patternParser->ReportMissingMesh();
    }
    return;
  }
  switch (type.family) {
    case TagFamily::kNone:
      return;  // a type without a decoding stays in the tree undecoded
    case TagFamily::kStructure:
      DecodeStructureTag(tag);
      return;
    case TagFamily::kMesh:
      meshParser->Parse(tag);
      return;
    case TagFamily::kVertex:
      vertexParser->Parse(tag);
      return;
    case TagFamily::kPattern:
      patternParser->Parse(tag);
      return;
    case TagFamily::kCollision:
      colParser->Parse(tag);
      return;
    case TagFamily::kConstraint:
      constraintParser->Parse(tag);
      return;
    case TagFamily::kSkin:
      skinParser->Parse(tag);
      return;
    case TagFamily::kRcn:
      rcnParser->Parse(tag);
      return;
  }
}
