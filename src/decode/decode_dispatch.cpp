// The decode dispatch: the one place that knows every family's parser. It sits above the
// families, which reach it only through the document's declared DecodeTag. One switch over the
// tag's type serves both versions: the cursor stands on the tag, bounded as its version is read,
// and each operation reads the layout of the records' form.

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
    RethrowAt(tag->eType, tag->FilePosition());
  }
}

void CGameCloth::DecodeTagPayload(StTag& tag) {
  cursor.EnterTag(tag.FilePosition());
  const StTagType& type = TagTypeOf(tag.eType);
  if (type.NeedsMesh() && tag.simMesh == nullptr) {
    // Outside every mesh there is no record to fill: the tag stays undecoded.
    if (tag.eType == kTagPattern) {
      patternParser->ReportMissingMesh();
    }
    return;
  }
  DecodeByType(tag);
  // Where the reads ended, against where the tag's own part ends (its children, or the next tag,
  // begin there): one comparison a tag rather than one a read. A decoding that went on in another
  // tag has entered that one, which is then the one compared.
  // A tag's own part holds its header at least, so a decoding that read no further is done.
  const std::uint64_t start = tag.FilePosition();
  if (cursor.TagStart() != start || cursor.Position() <= start + kTagHeaderSize) {
    return;
  }
  const bool hasChildren = !tag.Children().empty() && IsContainerType(tag.eType);
  const StHeaderWords header = HeaderOf(tag);
  const std::uint64_t end = start + (hasChildren ? header.sSize : header.sTotalSize);
  if (cursor.Position() > end) {
    readsPastEnd.push_back(StReadPastEnd{tag.eType, start, cursor.Position() - end});
  }
}

void CGameCloth::DecodeTagVersion2(StTag* tag) {
  if (tag == nullptr || tag->eType == kTagRoot) {
    return;
  }
  try {
    DecodeTagPayloadVersion2(*tag);
  } catch (...) {
    RethrowAt(tag->eType, tag->FilePosition());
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
  // Every tag's own bytes must lie in the file, whatever its type reads of them.
  EnterTagBytesOf(tag);
  DecodeByType(tag);
}

void CGameCloth::DecodeByType(StTag& tag) {
  switch (tag.eType) {
    // The document's own structure.
    case kTagStrTbl:
      DecodeStringTable(tag);
      return;
    case kTagString:
      DecodeString(tag);
      return;
    case kTagCopyNode:
      DecodeCopyNode(tag);
      return;
    case kTagCollection:
      DecodeCollection(tag);
      return;
    // Meshes, lines and the node table.
    case kTagSimMesh:
      meshParser->ParseSimMesh(tag);
      return;
    case kTagSimLine:
      meshParser->ParseSimLine(tag);
      return;
    case kTagNodeTbl:
      meshParser->ParseNodeTable(tag);
      return;
    case kTagLineDef:
      meshParser->ParseLineDef(tag);
      return;
    case kTagAssignNode:
      meshParser->ParseAssignNode(tag);
      return;
    // Vertex assignments and links.
    case kTagAssignSubObj:
      vertexParser->ParseAssignSubObj(tag);
      return;
    case kTagAssignSubObjVtx:
      vertexParser->ParseAssignSubObjVtx(tag);
      return;
    case kTagAssignSimVtx:
      vertexParser->ParseAssignSimVtx(tag);
      return;
    case kTagSimLinkSrc:
      vertexParser->ParseSimLinkSource(tag);
      return;
    case kTagOldVtxSave:
      vertexParser->ParseOldVtxSave(tag);
      return;
    case kTagSimLinkTar:
      vertexParser->ParseSimLinkTarget(tag);
      return;
    // Collision.
    case kTagCapsuleStandard:
    case kTagCapsuleTapered:
      colParser->ParseCapsule(tag);
      return;
    case kTagColVtx:
      colParser->ParseColVtx(tag);
      return;
    case kTagColIdTbl:
      // The version-2 table's texts are its String children, which read themselves.
      if (!KeepsWrittenForm()) {
        colParser->ParseColIdTable(tag);
      }
      return;
    // Constraints.
    case kTagForce:
      constraintParser->ParseForce(tag);
      return;
    case kTagCtStdLink:
    case kTagCtBendLink:
    case kTagCtFixation:
    case kTagCtStretchLink:
    case kTagBendingStiffness:
      constraintParser->ParseConstraint(tag);
      return;
    // Skin.
    case kTagSkin:
      skinParser->ParseSkin(tag);
      return;
    case kTagSkinCalc:
      skinParser->ParseSkinCalc(tag);
      return;
    case kTagSkinPaste:
      skinParser->ParseSkinPaste(tag);
      return;
    // RCN.
    case kTagRcn:
      rcnParser->ParseRcn(tag);
      return;
    case kTagRcnSubObj:
      rcnParser->ParseRcnSubObj(tag);
      return;
    // Containers that carry their data in their children (Cols, ColPack, SimMesh_Stacks,
    // SimMesh_Pattern), ColIDInfo, which carries nothing over, and every type without a decoding.
    default:
      return;
  }
}
