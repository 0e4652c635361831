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

CClothEncoder::CClothEncoder(std::shared_ptr<CGameCloth> documentRef, COutputStream& outputRef,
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
  nodeNames.clear();
  nodeNames.reserve(document->nodeTable.size());
  for (const StNode& node : document->nodeTable) {
    nodeNames.push_back(node.name);
  }
  stringTableBytes = EncodedStringsSize(document->stringTable);
  nodeTableBytes = EncodedStringsSize(nodeNames);
  PrepareTree(root);
  EncodeTree(root, 0);
  if (tooLarge_) {
    throw CFormatError("a tag would be larger than the format's 32-bit sizes allow");
  }
}

void CClothEncoder::PrepareTree(StTag& tag) {
  // One walk over the tree for both: a file of many small tags pays for each walk.
  if (targetVersion == 2) {
    RestructureTag(tag);
  }
  // So a 16-byte tag can ask for megabytes of String tags: fail before writing them, not after,
  // once they could not fit.
  for (auto& child : tag.children) {
    if (child->eType == kTagStrTbl) {
      rebuiltBytes.Charge(stringTableBytes, "the rebuilt tables");
      child->children.clear();
    } else if (child->eType == kTagNodeTbl) {
      rebuiltBytes.Charge(nodeTableBytes, "the rebuilt tables");
      child->children.clear();
    } else if (!child->children.empty() || IsRestructuredType(child->eType)) {
      PrepareTree(*child);  // a leaf of another type has nothing to rearrange
    }
  }
}

void CClothEncoder::EncodeTree(StTag& tag, int depth) {
  // Collections add a level below every mesh; an output deeper than the reader takes could not
  // be read back, not even to be recognised as already formatted. The root is no table.
  limits.RequireDepth(depth, "the output would be");
  const bool rebuilt = depth > 0 && (tag.eType == kTagStrTbl || tag.eType == kTagNodeTbl);
  if (!rebuilt) {
    const std::uint64_t header =
        BeginTag(tag, static_cast<std::uint32_t>(tag.children.size()), true);
    for (auto& child : tag.children) {
      EncodeTree(*child, depth + 1);
    }
    EndTag(header);
    return;
  }
  const bool strings = tag.eType == kTagStrTbl;
  const std::vector<std::string>& texts = strings ? document->stringTable : nodeNames;
  const std::uint64_t header = BeginTag(tag, static_cast<std::uint32_t>(texts.size()), true);
  WriteStrings(texts, strings ? tableStringsCharged_ : nodeStringsCharged_, depth + 1);
  EndTag(header);
}

void CClothEncoder::WriteStrings(const std::vector<std::string>& texts, bool& charged, int depth) {
  if (!texts.empty()) {
    limits.RequireDepth(depth, "the output would be");
  }
  stringTag_.eType = kTagString;
  for (const std::string& text : texts) {
    stringTag_.SetLabel(text);
    EndTag(BeginTag(stringTag_, 0, !charged));
  }
  charged = true;
}

void CClothEncoder::EncodeTag(StEncodedTag& node) {
  StTag& tag = *node.source;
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
  AppendBytes(node.payload, node.source->Label());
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
