#include "writer/cloth_encoder.h"

#include <string>

#include "document/cloth_document.h"
#include "families/collision.h"
#include "families/constraint.h"
#include "families/mesh.h"
#include "families/rcn.h"
#include "families/skin.h"
#include "families/vertex_pattern.h"
#include "format/checked.h"
#include "format/layout.h"
#include "writer/restructure.h"

namespace {

// The bytes the String tags made from these texts take in the output.
std::uint64_t EncodedStringsSize(const std::vector<std::string>& texts) {
  std::uint64_t total = 0;
  for (const std::string& text : texts) {
    total += StringTagSize(text.size());
  }
  return total;
}

}  // namespace

CClothEncoder::CClothEncoder(std::shared_ptr<CGameCloth> documentRef, Payload& outputRef,
                             CConsole& consoleRef)
    : document(std::move(documentRef)),
      output(outputRef),
      console(consoleRef),
      limits(document->limits),
      encodedBytes(limits.maxOutputBytes),
      rebuiltBytes(limits.maxOutputBytes) {}

CClothEncoder::~CClothEncoder() = default;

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
    // document's table instead of the children it was read with. So a 16-byte tag can ask for
    // megabytes of String tags: fail before building them, not after, once they could not fit.
    if (child->eType == kTagStrTbl) {
      rebuiltBytes.Charge(stringTableBytes, "the rebuilt tables");
      encoded->rebuiltStrings = &MakeStrings(tableStrings, document->stringTable);
      child->children.clear();
    } else if (child->eType == kTagNodeTbl) {
      rebuiltBytes.Charge(nodeTableBytes, "the rebuilt tables");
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

void CClothEncoder::EncodeTree(StEncodedTag& node) {
  EncodeSubtree(node, 0);
}

void CClothEncoder::EncodeSubtree(StEncodedTag& node, int depth) {
  // Collections add a level below every mesh; an output deeper than the reader takes could not
  // be read back, not even to be recognised as already formatted.
  limits.RequireDepth(depth, "the output would be");
  EncodeTag(node);
  if (node.rebuiltStrings == nullptr) {
    for (auto& child : node.children) {
      EncodeSubtree(*child, depth + 1);
    }
    return;
  }
  StStringChildren& strings = *node.rebuiltStrings;
  if (!strings.nodes.empty()) {
    limits.RequireDepth(depth + 1, "the output would be");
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
    const StTagType& type = TagTypeOf(tag.eType);
    if (type.needsMesh && tag.simMesh == nullptr) {
      // Not decoded outside every mesh: a leaf keeps an empty payload, and a container writes
      // its child count alone so that its children are still found where they stand.
      if (type.container) {
        AppendU32(node.payload, ChildCount(node));
      }
    } else if (!EncodeFamilyTag(node, type.family)) {
      ReportUnresolved(node);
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
  encodedBytes.Charge(kTagHeaderSize + node.payload.size(), "the output");
}

bool CClothEncoder::EncodeFamilyTag(StEncodedTag& node, TagFamily family) {
  switch (family) {
    case TagFamily::kNone:
      return false;
    case TagFamily::kStructure:
      return EncodeStructureTag(node);
    case TagFamily::kMesh:
      return meshEncoder->Encode(node);
    case TagFamily::kVertex:
      return vertexEncoder->Encode(node, sourceVersion);
    case TagFamily::kPattern:
      return patternEncoder->Encode(node);
    case TagFamily::kCollision:
      return colEncoder->Encode(node);
    case TagFamily::kConstraint:
      return constraintEncoder->Encode(node);
    case TagFamily::kSkin:
      return skinEncoder->Encode(node);
    case TagFamily::kRcn:
      return rcnEncoder->Encode(node);
  }
  return false;
}

bool CClothEncoder::EncodeStructureTag(StEncodedTag& node) {
  switch (node.source->eType) {
    case kTagRoot:
      EncodeRoot(node);
      return true;
    case kTagStrTbl:
      EncodeStringTable(node);
      return true;
    case kTagString:
      EncodeString(node);
      return true;
    case kTagCopyNode:
      EncodeCopyNode(node);
      return true;
    case kTagCollection:
      EncodeCollection(node);
      return true;
    default:
      return false;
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
