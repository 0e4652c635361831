#include "families/vertex_pattern.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "writer/encoded_tag.h"

void CVertexParser::ParseAssignSubObj(StSimMesh& /*mesh*/) {}
void CVertexParser::ParseAssignSubObjVtx(StSimMesh& /*mesh*/) {}
void CVertexParser::ParseAssignSimVtx(StSimMesh& /*mesh*/) {}
void CVertexParser::ParseSimLinkSource(StSimMesh& /*mesh*/) {}
void CVertexParser::ParseOldVtxSave(StSimMesh& /*mesh*/) {}
void CVertexParser::ParseSimLinkTarget(StSimMesh& /*mesh*/) {}
StSimMesh* CVertexParser::FindMeshByName(const std::string& /*name*/) {
  return nullptr;
}

void CPatternParser::ParseStacks() {}
void CPatternParser::ParsePattern(StTag& /*tag*/) {}

void CVertexEncoder::EncodeAssignSubObj(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeAssignSubObjVtx(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeAssignSimVtx(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeSimLinkSource(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeOldVtxSave(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeSimLinkTarget(StEncodedTag& /*tag*/) {}
void CVertexEncoder::EncodeSimLinkTargetV1(StEncodedTag& /*tag*/) {}

void CPatternEncoder::EncodeStacks(StEncodedTag& /*tag*/) {}
void CPatternEncoder::EncodePattern(StEncodedTag& /*tag*/) {}
