#include "families/skin.h"

#include "document/cloth_document.h"
#include "format/checked.h"
#include "writer/encoded_tag.h"

void CSkinParser::ParseSkin(StSimMesh& /*mesh*/) {}
void CSkinParser::ParseSkinCalc(StSimMesh& /*mesh*/) {}
void CSkinParser::ParseSkinPaste(StSimMesh& /*mesh*/) {}

void CSkinEncoder::EncodeSkin(StEncodedTag& /*tag*/) {}
void CSkinEncoder::EncodeSkinCalc(StEncodedTag& /*tag*/) {}
void CSkinEncoder::EncodeSkinPaste(StEncodedTag& /*tag*/) {}
