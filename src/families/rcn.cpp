#include "families/rcn.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "writer/encoded_tag.h"

void CRcnParser::ParseRcn(StSimMesh& /*mesh*/) {}
void CRcnParser::ParseRcnSubObj(StSimMesh& /*mesh*/) {}

void CRcnEncoder::EncodeRcn(StEncodedTag& /*tag*/) {}
void CRcnEncoder::EncodeRcnSubObj(StEncodedTag& /*tag*/) {}
