#include "writer/cloth_encoder.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "document/cloth_document.h"
#include "families/collision.h"
#include "families/constraint.h"
#include "families/mesh.h"
#include "families/rcn.h"
#include "families/skin.h"
#include "families/vertex_pattern.h"
#include "encoding/layout_writer.h"
#include "format/checked.h"
#include "format/layout.h"
#include "format/tag_layouts.h"
#include "writer/restructure.h"
#include "writer/serialize.h"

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
  colEncoder = std::make_unique<CColEncoder>(output, document, state);
  constraintEncoder = std::make_unique<CConstraintEncoder>(output, document, state);
  meshEncoder = std::make_unique<CMeshEncoder>(output, document, state);
  vertexEncoder = std::make_unique<CVertexEncoder>(output, document, state);
  patternEncoder = std::make_unique<CPatternEncoder>(output, document, state);
  skinEncoder = std::make_unique<CSkinEncoder>(output, document, state);
  rcnEncoder = std::make_unique<CRcnEncoder>(output, document, state);
}

void CClothEncoder::EncodeDocument() {
  StTag& root = *document->rootTag;
  for (const StTag& child : root.Children()) {
    if (child.eType == kTagCollection) {
      state.sourceVersion = 2;
    }
  }
  nodeNames.clear();
  nodeNames.reserve(document->nodeTable.size());
  for (const StNode& node : document->nodeTable) {
    nodeNames.push_back(node.name);
  }
  stringTableBytes = EncodedStringsSize(document->stringTable);
  nodeTableBytes = EncodedStringsSize(nodeNames);
  // Found again while the tree is prepared: a table whose every tag the output drops.
  state.writesStrings = false;
  state.writesNodes = false;
  PrepareTree(root);
  EncodeTree(root, 0, root);
  if (tooLarge_) {
    throw CFormatError("a tag of the output would be larger than its 32-bit sizes can say",
                       CFormatError::Kind::kLimit);
  }
}

void CClothEncoder::PrepareTree(StTag& tag) {
  // One walk over the tree for both: a file of many small tags pays for each walk.
  if (targetVersion == 2 && !document->KeepsWrittenForm()) {
    RestructureTag(tag, document->tags);
  }
  // So a 16-byte tag can ask for megabytes of String tags: fail before writing them, not after,
  // once they could not fit.
  for (StTag& child : tag.Children()) {
    if (child.eType == kTagStrTbl) {
      rebuiltBytes.Charge(stringTableBytes, "the rebuilt string and node tables");
      child.ClearChildren();
      state.writesStrings = true;
    } else if (child.eType == kTagNodeTbl) {
      rebuiltBytes.Charge(nodeTableBytes, "the rebuilt string and node tables");
      child.ClearChildren();
      state.writesNodes = true;
    } else if (!child.Children().empty() || IsRestructuredType(child.eType)) {
      PrepareTree(child);  // a leaf of another type has nothing to rearrange
    }
  }
}

namespace {

// The tags a tag's children stand for: a run of bare leaves for each of its tags.
std::uint32_t ChildTagCount(const StTag& tag) {
  std::uint64_t count = 0;
  for (const StTag& child : tag.Children()) {
    count += child.TagsInRun();
  }
  return static_cast<std::uint32_t>(count);  // no more than the tags of one parent in the file
}

}  // namespace

void CClothEncoder::EncodeTree(StTag& tag, int depth, const StTag& input) {
  // Collections add a level below every mesh; an output deeper than the reader takes could not
  // be read back, not even to be recognised as already formatted. The root is no table.
  try {
    limits.RequireDepth(depth, "the output would be");
  } catch (...) {
    RethrowAt(&input);
  }
  if (tag.TagsInRun() > 1) {
    EncodeBareRun(tag);
    return;
  }
  const bool rebuilt = depth > 0 && (tag.eType == kTagStrTbl || tag.eType == kTagNodeTbl);
  inputTag_ = &input;
  if (rebuilt) {
    const bool strings = tag.eType == kTagStrTbl;
    const std::vector<std::string>& texts = strings ? document->stringTable : nodeNames;
    const std::uint64_t header = BeginTag(tag, static_cast<std::uint32_t>(texts.size()), true);
    WriteStrings(tag, texts, strings ? tableStringsCharged_ : nodeStringsCharged_, depth + 1);
    EndTag(header);
    return;
  }
  const std::uint64_t header = BeginTag(tag, ChildTagCount(tag), true);
  // Tags the writer made stand for the input tag above them (a version-2 tree has none).
  const bool keeps = document->KeepsWrittenForm();
  for (StTag& child : tag.Children()) {
    const bool made = !keeps && (child.eType == kTagCopyNode || child.eType == kTagCollection);
    const StTag& childInput = made ? input : child;
    // Most children are leaves of one tag: written here, without a walk of their own.
    if (child.Children().empty() && child.TagsInRun() == 1 && child.eType != kTagStrTbl &&
        child.eType != kTagNodeTbl && depth + 1 <= limits.maxNestingDepth) {
      inputTag_ = &childInput;
      EndTag(BeginTag(child, 0, true));
    } else {
      EncodeTree(child, depth + 1, childInput);
    }
  }
  EndTag(header);
}

void CClothEncoder::EncodeBareRun(const StTag& run) {
  // Each tag of the run as BeginTag and EncodeTag write a bare leaf: its type, the header size
  // most tags have, and its total size, 12 (what EndTag patches in); a report for a type nobody
  // knows. The types and sizes lie in the image, where the reader found them.
  const CCursor& image = document->cursor;
  std::uint64_t position = run.FilePosition();
  for (std::uint32_t i = 0; i < run.TagsInRun(); ++i) {
    const std::uint32_t type = image.ImageU32At(position + kTypeWord);
    WriteBareTag(output, type);
    if (WritingOf(type, run.simMesh) == TagWriting::kBareUnknownType) {
      ReportUnresolved(type);
    }
    encodedBytes.Charge(kTagHeaderSize, "the output");
    position += image.ImageU32At(position + kTotalSizeWord);
  }
}

void CClothEncoder::WriteStrings(const StTag& table, const std::vector<std::string>& texts,
                                 bool& charged, int depth) {
  if (!texts.empty()) {
    try {
      limits.RequireDepth(depth, "the output would be");
    } catch (...) {
      RethrowAt(&table);
    }
  }
  // Rebuilt Strings stand for no one tag (and they cannot fail).
  inputTag_ = nullptr;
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
    switch (WritingOf(tag)) {
      case TagWriting::kBareOutsideMesh:
        // Not decoded outside every mesh: a leaf keeps an empty payload, and a container writes
        // its child count alone so that its children are still found where they stand.
        if (type.container) {
          AppendU32(node.payload, ChildCount(node));
        }
        break;
      case TagWriting::kBareUnknownType:
        ReportUnresolved(tag.eType);
        break;
      case TagWriting::kEncoded:
        if (!EncodeByType(node)) {
          ReportUnresolved(tag.eType);
        }
        break;
    }
  } catch (...) {
    RethrowAt(inputTag_);
  }
}

void CClothEncoder::RethrowAt(const StTag* input) const {
  if (input == nullptr) {
    throw;
  }
  document->RethrowAt(input->eType, input->FilePosition());
}

bool CClothEncoder::EncodeByType(StEncodedTag& node) {
  switch (node.source->eType) {
    // The document's own structure.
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
    // Meshes, lines and the node table.
    case kTagSimMesh:
      meshEncoder->EncodeSimMesh(node);
      return true;
    case kTagSimLine:
      meshEncoder->EncodeSimLine(node);
      return true;
    case kTagNodeTbl:
      meshEncoder->EncodeNodeTable(node);
      return true;
    case kTagLineDef:
      meshEncoder->EncodeLineDef(node);
      return true;
    case kTagAssignNode:
      meshEncoder->EncodeAssignNode(node);
      return true;
    // Vertex assignments, links, stacks and patterns.
    case kTagAssignSubObj:
      vertexEncoder->EncodeAssignSubObj(node);
      return true;
    case kTagAssignSubObjVtx:
      vertexEncoder->EncodeAssignSubObjVtx(node);
      return true;
    case kTagAssignSimVtx:
      vertexEncoder->EncodeAssignSimVtx(node);
      return true;
    case kTagSimLinkSrc:
      vertexEncoder->EncodeSimLinkSource(node);
      return true;
    case kTagOldVtxSave:
      vertexEncoder->EncodeOldVtxSave(node);
      return true;
    case kTagSimLinkTar:
      // The layout of the tags encoded so far: version 2 once a SimMesh_Collection has been
      // written (every link target inside a mesh), and always for records in the version-2 form.
      if (state.sourceVersion == 2 || document->KeepsWrittenForm()) {
        vertexEncoder->EncodeSimLinkTarget(node);
      } else {
        vertexEncoder->EncodeSimLinkTargetV1(node);
      }
      return true;
    case kTagStacks:
      patternEncoder->EncodeStacks(node);
      return true;
    case kTagPattern:
      patternEncoder->EncodePattern(node);
      return true;
    // Collision.
    case kTagCols:
      colEncoder->EncodeCols(node);
      return true;
    case kTagColPack:
      colEncoder->EncodeColPack(node);
      return true;
    case kTagCapsuleStandard:
    case kTagCapsuleTapered:
      colEncoder->EncodeCapsule(node);
      return true;
    case kTagColVtx:
      colEncoder->EncodeColVtx(node);
      return true;
    case kTagColIdTbl:
      colEncoder->EncodeColIdTable(node);
      return true;
    case kTagColIdInfo:
      colEncoder->EncodeColIdInfo(node);
      return true;
    // Constraints.
    case kTagForce:
      constraintEncoder->EncodeForce(node);
      return true;
    case kTagCtStdLink:
    case kTagCtBendLink:
    case kTagCtFixation:
    case kTagCtStretchLink:
    case kTagBendingStiffness:
      constraintEncoder->EncodeConstraint(node);
      return true;
    // Skin.
    case kTagSkin:
      skinEncoder->EncodeSkin(node);
      return true;
    case kTagSkinCalc:
      skinEncoder->EncodeSkinCalc(node);
      return true;
    case kTagSkinPaste:
      skinEncoder->EncodeSkinPaste(node);
      return true;
    // RCN.
    case kTagRcn:
      rcnEncoder->EncodeRcn(node);
      return true;
    case kTagRcnSubObj:
      rcnEncoder->EncodeRcnSubObj(node);
      return true;
    default:
      return false;
  }
}

// ---- The structural types ----------------------------------------------------------------------

void CClothEncoder::EncodeRoot(StEncodedTag& node) {
  CLayoutWriter(node, layout::root::v2::kLayout)
      .Set(layout::kChildCount, ChildCount(node))
      .WriteFixedPart();
}

void CClothEncoder::EncodeStringTable(StEncodedTag& node) {
  namespace tbl = layout::str_tbl::v2;
  CLayoutWriter(node, tbl::kLayout)
      .Set(layout::kChildCount, ChildCount(node))
      .Set(tbl::kStringCount, static_cast<std::uint32_t>(document->stringTable.size()))
      .WriteFixedPart();
}

void CClothEncoder::EncodeString(StEncodedTag& node) {
  CLayoutWriter(node, layout::string::v2::kLayout).WriteFixedPart();
  AppendBytes(node.payload, node.source->Label());
  AppendU8(node.payload, 0);
  PadPayload(node);
}

void CClothEncoder::EncodeCopyNode(StEncodedTag& node) {
  namespace copy = layout::copy_node::v2;
  CLayoutWriter(node, copy::kLayout)
      .Set(layout::kChildCount, ChildCount(node))
      .Set(copy::kCopyIndex, static_cast<std::int32_t>(node.source->CopyIndex()))
      .WriteFixedPart();
}

void CClothEncoder::EncodeCollection(StEncodedTag& node) {
  namespace col = layout::collection::v2;
  const StSimMesh* mesh = node.source->simMesh;
  std::uint32_t vectors = 0;
  if (mesh != nullptr) {
    vectors = document->KeepsWrittenForm() ? mesh->skinVectorCount
                                           : static_cast<std::uint32_t>(mesh->skinVectorsA.size());
  }
  CLayoutWriter(node, col::kLayout)
      .Set(layout::kChildCount, ChildCount(node))
      .Set(col::kSkinVectorCount, vectors)
      .WriteFixedPart();
  state.sourceVersion = 2;
}

// ---- Serialisation -----------------------------------------------------------------------------

std::uint64_t CClothEncoder::BeginTag(StTag& tag, std::uint32_t childCount, bool charge) {
  const std::uint64_t header = WriteTagHeader(output, tag.eType);
  StEncodedTag node{&tag, kDefaultSizeWord, childCount, CPayload(output)};
  EncodeTag(node);
  PatchSizeWord(output, header, node.sSize);
  // Many tags may each write a mesh's accumulated lists, so a small file can ask for a huge
  // output; stop as soon as it could no longer be written with 32-bit sizes.
  if (charge) {
    encodedBytes.Charge(kTagHeaderSize + node.payload.size(), "the output");
  }
  return header;
}

void CClothEncoder::EndTag(std::uint64_t headerOffset) {
  if (!PatchTotalSize(output, headerOffset, limits)) {
    tooLarge_ = true;
  }
}

void CClothEncoder::ReportUnresolved(std::uint32_t eType) {
  // A file may hold millions of such tags: the line is made in place, without an allocation.
  constexpr std::string_view kStart =
      "\t\t{QVR Log} Could not resolve encode format for tag type: ";
  constexpr std::string_view kEnd = ". Skipping node...\n";
  char line[kStart.size() + 10 + kEnd.size()];
  char* at = std::copy(kStart.begin(), kStart.end(), line);
  at = std::to_chars(at, line + sizeof line, eType).ptr;
  at = std::copy(kEnd.begin(), kEnd.end(), at);
  console.Err(std::string_view(line, static_cast<std::size_t>(at - line)));
}
