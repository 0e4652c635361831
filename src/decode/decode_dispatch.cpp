// The decode dispatch: the one place that knows every family's parser. It sits above the
// families, which reach it only through the document's declared DecodeTag. A tag's row in the
// registry names its family; the family's table names the operations of its type.

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "families/collision.h"
#include "families/constraint.h"
#include "families/mesh.h"
#include "families/rcn.h"
#include "families/skin.h"
#include "families/structure.h"
#include "families/vertex_pattern.h"
#include "format/tag_types.h"

namespace {

// Runs the decoding of the version (1 when `bytes` is null) that the family's table gives for
// the tag's type; a type without one reads nothing.
template <auto& kTable, typename Parser>
void DecodeWith(Parser& parser, StTag& tag, CTagBytes* bytes) {
  const auto* row = OperationsOf<kTable>(tag.eType);
  if (row == nullptr) {
    return;
  }
  if (bytes == nullptr) {
    if (row->parseVersion1 != nullptr) {
      (parser.*row->parseVersion1)(tag);
    }
  } else if (row->parseVersion2 != nullptr) {
    (parser.*row->parseVersion2)(tag, *bytes);
  }
}

}  // namespace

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
  structureParser = std::make_unique<CStructureParser>(cursor, *this);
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
  if (type.NeedsMesh() && tag.simMesh == nullptr) {
    // Outside every mesh there is no record to fill: the tag stays undecoded.
    if (tag.eType == kTagPattern) {
      patternParser->ReportMissingMesh();
    }
    return;
  }
  DecodeFamilyTag(tag, type.family, nullptr);
  // Where the reads ended, against where the tag's own part ends (its children, or the next tag,
  // begin there): one comparison a tag rather than one a read. A decoding that went on in another
  // tag has entered that one, which is then the one compared.
  const bool hasChildren = !tag.children.empty() && IsContainerType(tag.eType);
  const std::uint64_t end = tag.filePosition + (hasChildren ? tag.sSize : tag.sTotalSize);
  if (cursor.Position() > end && cursor.TagStart() == tag.filePosition) {
    readsPastEnd.push_back(StReadPastEnd{tag.eType, tag.filePosition, cursor.Position() - end});
  }
}

void CGameCloth::DecodeTagVersion2(StTag* tag) {
  if (tag == nullptr || tag->eType == kTagRoot) {
    return;
  }
  try {
    DecodeTagPayloadVersion2(*tag);
  } catch (...) {
    RethrowAt(tag->eType, tag->filePosition);
  }
}

void CGameCloth::DecodeTagPayloadVersion2(StTag& tag) {
  const StTagType& type = TagTypeOf(tag.eType);
  if (type.NeedsMesh()) {
    if (tag.simMesh == nullptr) {
      return;  // written with an empty payload, as there was no record
    }
    if (type.mesh == MeshScope::kPerMesh) {
      // The later tags of the type below the mesh repeat what the first one holds.
      const std::uint32_t record = tag.simMesh->recordIndex;
      if (record >= typesReadByRecord_.size()) {
        typesReadByRecord_.resize(meshRecords.size(), 0);
      }
      const std::uint64_t bit = std::uint64_t{1} << tag.eType;
      if ((typesReadByRecord_[record] & bit) != 0) {
        return;
      }
      typesReadByRecord_[record] |= bit;
    }
  }
  CTagBytes bytes = TagBytesOf(tag);
  DecodeFamilyTag(tag, type.family, &bytes);
}

void CGameCloth::DecodeFamilyTag(StTag& tag, TagFamily family, CTagBytes* bytes) {
  switch (family) {
    case TagFamily::kNone:
      return;  // a type without a decoding stays in the tree undecoded
    case TagFamily::kStructure:
      DecodeWith<kStructureOperations>(*structureParser, tag, bytes);
      return;
    case TagFamily::kMesh:
      DecodeWith<kMeshOperations>(*meshParser, tag, bytes);
      return;
    case TagFamily::kVertex:
      DecodeWith<kVertexOperations>(*vertexParser, tag, bytes);
      return;
    case TagFamily::kPattern:
      DecodeWith<kPatternOperations>(*patternParser, tag, bytes);
      return;
    case TagFamily::kCollision:
      DecodeWith<kCollisionOperations>(*colParser, tag, bytes);
      return;
    case TagFamily::kConstraint:
      DecodeWith<kConstraintOperations>(*constraintParser, tag, bytes);
      return;
    case TagFamily::kSkin:
      DecodeWith<kSkinOperations>(*skinParser, tag, bytes);
      return;
    case TagFamily::kRcn:
      DecodeWith<kRcnOperations>(*rcnParser, tag, bytes);
      return;
  }
}
