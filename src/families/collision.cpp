#include "families/collision.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "writer/encoded_tag.h"

void CColParser::ParseCols() {}
void CColParser::ParseColPack() {}
void CColParser::ParseCapsule(StTag& /*tag*/, bool /*tapered*/) {}
void CColParser::ParseColVtx(StTag& /*tag*/, StSimMesh& /*mesh*/) {}
void CColParser::ParseColIdTable() {}

void CColEncoder::EncodeCols(StEncodedTag& /*tag*/) {}
void CColEncoder::EncodeColPack(StEncodedTag& /*tag*/) {}
void CColEncoder::EncodeCapsule(StEncodedTag& /*tag*/, bool /*tapered*/) {}
void CColEncoder::EncodeColVtx(StEncodedTag& /*tag*/) {}
void CColEncoder::EncodeColIdTable(StEncodedTag& /*tag*/) {}
void CColEncoder::EncodeColIdInfo(StEncodedTag& /*tag*/) {}
