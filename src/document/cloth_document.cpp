#include "document/cloth_document.h"

#include "format/checked.h"
#include "format/tag_types.h"

CGameCloth::CGameCloth(std::span<const std::uint8_t> image, CConsole& consoleRef)
    : fileImage(image), cursor(image), console(consoleRef) {}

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

StSimMesh& CGameCloth::CreateMeshRecord() {
  meshRecords.push_back(std::make_unique<StSimMesh>());
  return *meshRecords.back();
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

void CGameCloth::RethrowAt(std::optional<std::uint32_t> tagType, std::uint64_t tagOffset) const {
  try {
    throw;
  } catch (CFormatError& error) {
    error.place.Set(tagType, tagOffset);
  } catch (CIndexError& error) {
    error.place.Set(tagType, tagOffset);
    if (error.listName == nullptr && error.list == &stringTable) {
      error.listName = "string table";
    } else if (error.listName == nullptr && error.list == &nodeTable) {
      error.listName = "node table";
    }
  } catch (...) {
  }
  throw;
}

void CGameCloth::DecodeTagPayload(StTag& tagRef) {
  StTag* tag = &tagRef;
  tagStart = tag->filePosition;
  cursor.SeekTo(tagStart + 12);

  switch (tag->eType) {
    case kTagCols:
      colParser->ParseCols();
      return;
    case kTagColPack:
      colParser->ParseColPack();
      return;
    case kTagCapsuleStandard:
      colParser->ParseCapsule(*tag, false);
      return;
    case kTagCapsuleTapered:
      colParser->ParseCapsule(*tag, true);
      return;
    case kTagSimMesh:
      meshParser->ParseSimMesh(*tag);
      return;
    case kTagSimLine:
      meshParser->ParseSimLine(*tag);
      return;
    case kTagStacks:
      patternParser->ParseStacks();
      return;
    case kTagPattern:
      patternParser->ParsePattern(*tag);
      return;
    case kTagStrTbl:
      DecodeStringTable();
      return;
    case kTagString:
      tag->label = cursor.TextViewAt(tagStart + 16);
      ChargeText(tag->label.size());
      return;
    case kTagNodeTbl:
      if (nodeTable.empty()) {
        meshParser->ParseNodeTable();
      }
      return;
    case kTagColIdTbl:
      colParser->ParseColIdTable();
      return;
    case kTagCopyNode:
      formatVersion = 2;
      tag->copyIndex = static_cast<std::int16_t>(cursor.U32At(tagStart + 16) & 0xFFFFu);
      return;
    case kTagCollection:
      formatVersion = 2;
      return;
    case kTagAssignNode: {
      // Decoded once: either here or earlier on behalf of the line's definition. The entries go
      // to the record of the tag's parent; without one there is nowhere to put them.
      if (tag->simMesh == nullptr || !tag->simMesh->lineNodes.empty()) {
        return;
      }
      StSimMesh* parentRecord = tag->parent != nullptr ? tag->parent->simMesh : nullptr;
      if (parentRecord != nullptr) {
        meshParser->ParseAssignNode(*parentRecord);
      }
      return;
    }
    default:
      break;
  }
  // The remaining known types describe the mesh they lie in. Outside every mesh there is no
  // record to fill, so such a tag is skipped here and written with an empty payload.
  if (tag->simMesh != nullptr) {
    DecodeFamilyTag(*tag, *tag->simMesh);
  }
}

void CGameCloth::DecodeFamilyTag(StTag& tag, StSimMesh& mesh) {
  switch (tag.eType) {
    case kTagAssignSubObj:
      vertexParser->ParseAssignSubObj(mesh);
      return;
    case kTagAssignSubObjVtx:
      vertexParser->ParseAssignSubObjVtx(mesh);
      return;
    case kTagAssignSimVtx:
      vertexParser->ParseAssignSimVtx(mesh);
      return;
    case kTagSimLinkSrc:
      vertexParser->ParseSimLinkSource(mesh);
      return;
    case kTagOldVtxSave:
      vertexParser->ParseOldVtxSave(mesh);
      return;
    case kTagSimLinkTar:
      vertexParser->ParseSimLinkTarget(mesh);
      return;
    case kTagSkinCalc:
      skinParser->ParseSkinCalc(mesh);
      return;
    case kTagSkinPaste:
      skinParser->ParseSkinPaste(mesh);
      return;
    case kTagSkin:
      skinParser->ParseSkin(mesh);
      return;
    case kTagForce:
      constraintParser->ParseForce(mesh);
      return;
    case kTagCtStdLink:
      constraintParser->ParseStdLink(mesh);
      return;
    case kTagCtBendLink:
      constraintParser->ParseBendLink(mesh);
      return;
    case kTagCtFixation:
      constraintParser->ParseFixation(mesh);
      return;
    case kTagCtStretchLink:
      constraintParser->ParseStretchLink(mesh);
      return;
    case kTagBendingStiffness:
      constraintParser->ParseBendingStiffness(mesh);
      return;
    case kTagColVtx:
      colParser->ParseColVtx(tag, mesh);
      return;
    case kTagRcn:
      rcnParser->ParseRcn(mesh);
      return;
    case kTagRcnSubObj:
      rcnParser->ParseRcnSubObj(mesh);
      return;
    case kTagLineDef: {
      const std::uint64_t lineDefStart = tagStart;
      meshParser->DecodeLineAssignment(tag);
      // The nested decode moved the shared state to the assignment tag.
      tagStart = lineDefStart;
      cursor.SeekTo(lineDefStart + 12);
      meshParser->ParseLineDef(mesh);
      return;
    }
    default:
      return;  // a type without a decoding stays in the tree undecoded
  }
}

void CGameCloth::ChargeText(std::size_t textLength) {
  // Every text a table walk or a String tag takes is written again in a tag of at least its
  // length plus 17 bytes. Texts may overlap in a hostile file, so their sum can grow with the
  // square of its size; past the output limit they can only end in a failed file: fail it now.
  textBytes += textLength + 17;
  if (textBytes > maxOutputBytes) {
    throw CFormatError("the tables' texts would not fit in an output file");
  }
}

void CGameCloth::DecodeStringTable() {
  if (!stringTable.empty()) {
    return;
  }
  const std::uint32_t count = cursor.U32At(tagStart + 12);
  console.Out(Format("\t{QVR Log} Total Strings: %d\n", static_cast<int>(count)));
  // The first String child is taken to begin 32 bytes into the table, whatever its sSize says.
  WalkStringChildren(tagStart + 32, count,
                     [this](std::string&& text) { stringTable.push_back(std::move(text)); });
}
