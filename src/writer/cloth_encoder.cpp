#include "writer/cloth_encoder.h"

#include <string>

#include "document/cloth_document.h"
#include "format/checked.h"
#include "format/tag_types.h"
#include "writer/restructure.h"

namespace {

// The bytes the String tags made from these texts take in the output: a 12-byte header, a zero
// word, then the text and its zero byte padded to 16.
std::uint64_t EncodedStringsSize(const std::vector<std::string>& texts) {
  std::uint64_t total = 0;
  for (const std::string& text : texts) {
    total += 16 + (text.size() + 16) / 16 * 16;
  }
  return total;
}

}  // namespace

CClothEncoder::CClothEncoder(std::shared_ptr<CGameCloth> documentRef, Payload& outputRef,
                             CConsole& consoleRef, std::uint64_t maxOutputBytesValue)
    : document(std::move(documentRef)),
      output(outputRef),
      console(consoleRef),
      maxOutputBytes(maxOutputBytesValue) {}

void CClothEncoder::CreateSubEncoders() {
  colEncoder = std::make_unique<CColEncoder>(output, document);
  constraintEncoder = std::make_unique<CConstraintEncoder>(output, document);
  meshEncoder = std::make_unique<CMeshEncoder>(output, document);
  vertexEncoder = std::make_unique<CVertexEncoder>(output, document);
  patternEncoder = std::make_unique<CPatternEncoder>(output, document);
  skinEncoder = std::make_unique<CSkinEncoder>(output, document);
  rcnEncoder = std::make_unique<CRcnEncoder>(output, document);
}

void CClothEncoder::EncodeDocument() {
  StTag& root = *document->rootTag;
  for (const auto& child : root.children) {
    if (child->eType == kTagCollection) {
      sourceVersion = 2;
    }
  }
  if (targetVersion == 2) {
    RestructureNode(root);
  }
  nodeNames.clear();
  nodeNames.reserve(document->nodeTable.size());
  for (const StNode& node : document->nodeTable) {
    nodeNames.push_back(node.name);
  }
  stringTableBytes = EncodedStringsSize(document->stringTable);
  nodeTableBytes = EncodedStringsSize(nodeNames);
  // The output root writes the document's root tag itself; nothing of it changes but its label.
  outputRoot = std::make_unique<StEncodedTag>();
  outputRoot->source = &root;
  BuildEncodedTree(*outputRoot);
  EncodeTree(*outputRoot);
  output.clear();
  output.reserve(ComputeTotalSize(*outputRoot));
  WriteTree(*outputRoot);
}

void CClothEncoder::BuildEncodedTree(StEncodedTag& node) {
  node.children.reserve(node.source->children.size());
  for (auto& child : node.source->children) {
    auto encoded = std::make_unique<StEncodedTag>();
    encoded->source = child.get();
    // Every StrTbl and NodeTbl, wherever it stands, is written with one String per entry of the
    // document's table instead of the children it was read with.
    if (child->eType == kTagStrTbl) {
      ChargeRebuiltTable(stringTableBytes);
      encoded->rebuiltStrings = &MakeStrings(tableStrings, document->stringTable);
      child->children.clear();
    } else if (child->eType == kTagNodeTbl) {
      ChargeRebuiltTable(nodeTableBytes);
      encoded->rebuiltStrings = &MakeStrings(nodeStrings, nodeNames);
      child->children.clear();
    } else {
      BuildEncodedTree(*encoded);
    }
    node.children.push_back(std::move(encoded));
  }
}

StStringChildren& CClothEncoder::MakeStrings(StStringChildren& strings,
                                             const std::vector<std::string>& texts) {
  if (!strings.made) {
    strings.made = true;
    strings.tags.reserve(texts.size());
    strings.nodes.reserve(texts.size());
    for (const std::string& text : texts) {
      auto string = std::make_unique<StTag>();
      string->eType = kTagString;
      string->label = text;
      auto encoded = std::make_unique<StEncodedTag>();
      encoded->source = string.get();
      strings.tags.push_back(std::move(string));
      strings.nodes.push_back(std::move(encoded));
    }
  }
  return strings;
}

void CClothEncoder::ChargeRebuiltTable(std::uint64_t tableBytes) {
  // Every StrTbl and NodeTbl gets the whole table anew, so a 16-byte tag can ask for megabytes of
  // String tags: fail before building them, not after, once they could not fit in the output.
  rebuiltBytes += tableBytes;
  if (rebuiltBytes > maxOutputBytes) {
    throw CFormatError("the rebuilt tables would exceed " + std::to_string(maxOutputBytes) +
                       " bytes");
  }
}

void CClothEncoder::EncodeTree(StEncodedTag& node) {
  EncodeSubtree(node, 0);
}

void CClothEncoder::EncodeSubtree(StEncodedTag& node, int depth) {
  // Collections add a level below every mesh; an output deeper than the reader takes could not
  // be read back, not even to be recognised as already formatted.
  if (depth > kMaxNestingDepth) {
    throw CFormatError("the output would be nested deeper than " +
                       std::to_string(kMaxNestingDepth));
  }
  EncodeTag(node);
  if (node.rebuiltStrings == nullptr) {
    for (auto& child : node.children) {
      EncodeSubtree(*child, depth + 1);
    }
    return;
  }
  StStringChildren& strings = *node.rebuiltStrings;
  if (!strings.nodes.empty() && depth + 1 > kMaxNestingDepth) {
    throw CFormatError("the output would be nested deeper than " +
                       std::to_string(kMaxNestingDepth));
  }
  // A String's encoding depends on its text alone: once serves every table tag.
  if (!strings.encoded) {
    strings.encoded = true;
    for (auto& string : strings.nodes) {
      EncodeTag(*string);
    }
  }
}

void CClothEncoder::EncodeTag(StEncodedTag& node) {
  StTag& tag = *node.source;
  if (tag.eType != kTagString) {
    tag.label = TagName(tag.eType);
  }
  try {
    switch (tag.eType) {
      case kTagRoot:
        EncodeRoot(node);
        break;
      case kTagStrTbl:
        EncodeStringTable(node);
        break;
      case kTagString:
        EncodeString(node);
        break;
      case kTagCopyNode:
        EncodeCopyNode(node);
        break;
      case kTagCollection:
        EncodeCollection(node);
        break;
      default:
        EncodeFamilyTag(node);
        break;
    }
  } catch (...) {
    // Tags the writer made stand for the input tag above them; rebuilt Strings for no one tag.
    const StTag* input = &tag;
    while (input->parent != nullptr &&
           (input->eType == kTagCopyNode || input->eType == kTagCollection)) {
      input = input->parent;
    }
    if (input->eType == kTagString && input->parent == nullptr) {
      throw;
    }
    document->RethrowAt(input->eType, input->filePosition);
  }
  // Many tags may each write a mesh's accumulated lists, so a small file can ask for a huge
  // output; stop as soon as it could no longer be written with 32-bit sizes.
  encodedBytes += 12 + node.payload.size();
  if (encodedBytes > maxOutputBytes) {
    throw CFormatError("the output would exceed " + std::to_string(maxOutputBytes) + " bytes");
  }
}

void CClothEncoder::EncodeFamilyTag(StEncodedTag& node) {
  const StTag& tag = *node.source;
  switch (tag.eType) {
    case kTagCols:
      colEncoder->EncodeCols(node);
      return;
    case kTagColPack:
      colEncoder->EncodeColPack(node);
      return;
    case kTagCapsuleStandard:
      colEncoder->EncodeCapsule(node, false);
      return;
    case kTagCapsuleTapered:
      colEncoder->EncodeCapsule(node, true);
      return;
    case kTagColIdTbl:
      colEncoder->EncodeColIdTable(node);
      return;
    case kTagColIdInfo:
      colEncoder->EncodeColIdInfo(node);
      return;
    case kTagNodeTbl:
      meshEncoder->EncodeNodeTable(node);
      return;
    case kTagStacks:
      patternEncoder->EncodeStacks(node);
      return;
    default:
      break;
  }

  switch (tag.eType) {
    case kTagSimMesh:
    case kTagSimLine:
    case kTagAssignSubObj:
    case kTagAssignSubObjVtx:
    case kTagAssignSimVtx:
    case kTagSkinCalc:
    case kTagSkinPaste:
    case kTagForce:
    case kTagCtStdLink:
    case kTagCtBendLink:
    case kTagCtFixation:
    case kTagSimLinkTar:
    case kTagColVtx:
    case kTagRcn:
    case kTagRcnSubObj:
    case kTagSkin:
    case kTagSimLinkSrc:
    case kTagOldVtxSave:
    case kTagLineDef:
    case kTagAssignNode:
    case kTagPattern:
    case kTagCtStretchLink:
    case kTagBendingStiffness:
      break;
    default:
      ReportUnresolved(node);
      return;
  }
  // Tags outside every mesh were not decoded: a leaf keeps an empty payload, and a container
  // writes its child count alone so that its children are still found where they stand.
  if (tag.simMesh == nullptr) {
    if (IsContainerType(tag.eType)) {
      AppendU32(node.payload, ChildCount(node));
    }
    return;
  }

  switch (tag.eType) {
    case kTagSimMesh:
      meshEncoder->EncodeSimMesh(node);
      return;
    case kTagSimLine:
      meshEncoder->EncodeSimLine(node);
      return;
    case kTagLineDef:
      meshEncoder->EncodeLineDef(node);
      return;
    case kTagAssignNode:
      meshEncoder->EncodeAssignNode(node);
      return;
    case kTagAssignSubObj:
      vertexEncoder->EncodeAssignSubObj(node);
      return;
    case kTagAssignSubObjVtx:
      vertexEncoder->EncodeAssignSubObjVtx(node);
      return;
    case kTagAssignSimVtx:
      vertexEncoder->EncodeAssignSimVtx(node);
      return;
    case kTagSimLinkSrc:
      vertexEncoder->EncodeSimLinkSource(node);
      return;
    case kTagOldVtxSave:
      vertexEncoder->EncodeOldVtxSave(node);
      return;
    case kTagSimLinkTar:
      if (sourceVersion == 2) {
        vertexEncoder->EncodeSimLinkTarget(node);
      } else {
        vertexEncoder->EncodeSimLinkTargetV1(node);
      }
      return;
    case kTagPattern:
      patternEncoder->EncodePattern(node);
      return;
    case kTagSkinCalc:
      skinEncoder->EncodeSkinCalc(node);
      return;
    case kTagSkinPaste:
      skinEncoder->EncodeSkinPaste(node);
      return;
    case kTagSkin:
      skinEncoder->EncodeSkin(node);
      return;
    case kTagForce:
      constraintEncoder->EncodeForce(node);
      return;
    case kTagCtStdLink:
      constraintEncoder->EncodeStdLink(node);
      return;
    case kTagCtBendLink:
      constraintEncoder->EncodeBendLink(node);
      return;
    case kTagCtFixation:
      constraintEncoder->EncodeFixation(node);
      return;
    case kTagCtStretchLink:
      constraintEncoder->EncodeStretchLink(node);
      return;
    case kTagBendingStiffness:
      constraintEncoder->EncodeBendingStiffness(node);
      return;
    case kTagColVtx:
      colEncoder->EncodeColVtx(node);
      return;
    case kTagRcn:
      rcnEncoder->EncodeRcn(node);
      return;
    case kTagRcnSubObj:
      rcnEncoder->EncodeRcnSubObj(node);
      return;
    default:
      return;
  }
}

void CClothEncoder::EncodeRoot(StEncodedTag& node) {
  AppendU32(node.payload, ChildCount(node));
  AppendU32(node.payload, 0x00010000u);
  SetHeaderSize(node);
}

void CClothEncoder::EncodeStringTable(StEncodedTag& node) {
  AppendU32(node.payload, ChildCount(node));
  AppendU32(node.payload, static_cast<std::uint32_t>(document->stringTable.size()));
  SetHeaderSize(node);
}

void CClothEncoder::EncodeString(StEncodedTag& node) {
  SetHeaderSize(node);
  AppendBytes(node.payload, node.source->label);
  AppendU8(node.payload, 0);
  PadPayload(node);
}

void CClothEncoder::EncodeCopyNode(StEncodedTag& node) {
  AppendU32(node.payload, ChildCount(node));
  AppendI32(node.payload, node.source->copyIndex);
  SetHeaderSize(node);
}

void CClothEncoder::EncodeCollection(StEncodedTag& node) {
  const StSimMesh* mesh = node.source->simMesh;
  AppendU32(node.payload, ChildCount(node));
  AppendU32(node.payload, 0);
  AppendU32(node.payload,
            mesh != nullptr ? static_cast<std::uint32_t>(mesh->skinVectorsA.size()) : 0);
  SetHeaderSize(node);
  sourceVersion = 2;
}

void CClothEncoder::ReportUnresolved(const StEncodedTag& node) {
  console.Err("\t\t{QVR Log} Could not resolve encode format for tag type: " +
              std::to_string(node.source->eType) + ". Skipping node...\n");
}
