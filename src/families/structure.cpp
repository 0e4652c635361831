/*
 * Turns the tags that frame a cloth document into shared state and back into version-2 payloads.
 * The Parse methods read version-1 fields through the cursor, the Read methods take version-2
 * fields from the tag's bytes, and both leave what they find in the document, the tag or its mesh.
 * The Encode methods build each payload from that state, fixed part first. Decoding order matters:
 * a string table is filled once and then indexed, and some tags set a flag that changes how later
 * ones are read.
 */
#include "families/structure.h"

#include "document/cloth_document.h"
#include "document/tag_bytes.h"
#include "encoding/encoded_tag.h"
#include "format/tag_layouts.h"

namespace {

// A Copy_Node keeps the low 16 bits of its word, signed: the type of the entry it stands for.
std::int16_t CopyIndexOf(std::uint32_t word) {
  // The cast restores the sign: 0x0001FFFF is masked to 0xFFFF and gives -1, while 0x00010005
  // gives 5.
  return static_cast<std::int16_t>(word & 0xFFFFu);
}

}  // namespace

// ---- Decoding ----------------------------------------------------------------------------------

void CStructureParser::ParseStringTable(StTag& /*tag*/) {
  // A second table would append its texts again, so a table that already holds strings is left as
  // it is.
  if (!document.stringTable.empty()) {
    return;
  }
  const std::uint32_t count = cursor.Field(layout::str_tbl::v1::kStringCount);
  document.console.Out(Format("\t{QVR Log} Total Strings: %d\n", static_cast<int>(count)));
  document.WalkStringChildren(
      count, [this](std::string&& text) { document.stringTable.push_back(std::move(text)); });
  document.IndexStringTable();
}

void CStructureParser::ReadStringTable(StTag& tag, CTagBytes& /*bytes*/) {
  // Every string table of a written file holds the whole table: the first one read is it.
  if (document.tablesRead.strings) {
    return;
  }
  // A flag rather than the table's size marks it as read, so even a table without strings counts
  // as the first.
  document.tablesRead.strings = true;
  document.ReadStringChildren(
      tag, [this](std::string_view text) { document.stringTable.emplace_back(text); });
  document.IndexStringTable();
}

void CStructureParser::ParseString(StTag& tag) {
  tag.SetLabel(cursor.TextViewInTag(layout::string::kText.offset));
  document.ChargeText(tag.Label().size());
}

void CStructureParser::ReadString(StTag& tag, CTagBytes& bytes) {
  // Inside its own tag, so the texts of version 2 are no more than the file: no charge.
  tag.SetLabel(bytes.Text(layout::string::kText));
}

void CStructureParser::ParseCopyNode(StTag& tag) {
  // Link targets decoded after this tag check the flag and switch to their version-2 layout.
  document.version2TagDecoded = true;
  tag.copyIndex = CopyIndexOf(cursor.Field(layout::copy_node::v1::kCopyWord));
}

void CStructureParser::ReadCopyNode(StTag& tag, CTagBytes& bytes) {
  tag.copyIndex =
      CopyIndexOf(static_cast<std::uint32_t>(bytes.Get(layout::copy_node::v2::kCopyIndex)));
}

void CStructureParser::ParseCollection(StTag& /*tag*/) {
  document.version2TagDecoded = true;
}

void CStructureParser::ReadCollection(StTag& tag, CTagBytes& bytes) {
  // A collection outside a mesh has nowhere to keep its count, which is then dropped.
  if (tag.simMesh != nullptr) {
    tag.simMesh->skinVectorCount = bytes.Get(layout::collection::v2::kSkinVectorCount);
  }
}

// ---- Encoding ----------------------------------------------------------------------------------

void CStructureEncoder::EncodeRoot(StEncodedTag& tag) {
  namespace root = layout::root::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(root::kFormatWord, root::kFormat);
  part.End(root::kFixedPart);
}

void CStructureEncoder::EncodeStringTable(StEncodedTag& tag) {
  namespace tbl = layout::str_tbl::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(tbl::kStringCount, static_cast<std::uint32_t>(document->stringTable.size()));
  part.End(tbl::kFixedPart);
}

void CStructureEncoder::EncodeString(StEncodedTag& tag) {
  CFixedPart part(tag);
  part.End(layout::string::kFixedPart);
  AppendBytes(tag.payload, tag.source->Label());
  AppendU8(tag.payload, 0);
  PadPayload(tag);
}

void CStructureEncoder::EncodeCopyNode(StEncodedTag& tag) {
  namespace copy = layout::copy_node::v2;
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  // Widening keeps the sign: -1 is written as 0xFFFFFFFF, and ReadCopyNode narrows it back to -1.
  part.Put(copy::kCopyIndex, static_cast<std::int32_t>(tag.source->copyIndex));
  part.End(copy::kFixedPart);
}

void CStructureEncoder::EncodeCollection(StEncodedTag& tag) {
  namespace col = layout::collection::v2;
  const StSimMesh* mesh = tag.source->simMesh;
  std::uint32_t vectors = 0;
  if (mesh != nullptr) {
    // A document that keeps its written form repeats the count ReadCollection stored; otherwise
    // the vectors held now are counted. Without a mesh the count stays 0.
    vectors = document->KeepsWrittenForm() ? mesh->skinVectorCount
                                           : static_cast<std::uint32_t>(mesh->skinVectorsA.size());
  }
  CFixedPart part(tag);
  part.Put(layout::kChildCount, ChildCount(tag));
  part.Put(col::kZero, 0u);
  part.Put(col::kSkinVectorCount, vectors);
  part.End(col::kFixedPart);
  sourceVersion = 2;
}
