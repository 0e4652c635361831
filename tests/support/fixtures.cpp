/*
 * Builds the bytes of test files tag by tag. Each builder writes its payload in file order through
 * Fields and hands it to MakeTag with the tag's type and children; MeshFile and LineFile then put
 * such tags under a root and turn the whole into bytes. List counts are taken from the vectors,
 * but indices and other values go in as given, so a test can also build a file that contradicts
 * itself. Offsets in names such as wordAt12 count from the tag's start, whose header takes 12
 * bytes.
 */
#include "support/fixtures.h"

namespace qvrtest {

namespace {

std::uint32_t CountOf(std::size_t size) {
  return static_cast<std::uint32_t>(size);
}

// Zero bytes, or the given value, up to a multiple of 4 counted from the file's start.
void AlignToFour(Fields& payload, std::size_t payloadStart, std::uint8_t value) {
  // Alignment depends on where the payload lies in the file, not on its own length alone: a start
  // of 112 with 23 bytes written makes 135, so one byte is added. At a multiple of 4 none is.
  while ((payloadStart + payload.bytes().size()) % 4 != 0) {
    payload.U8(value);
  }
}

}  // namespace

// The vertex count is a field of its own and is not derived from the children, so a test can make
// the two disagree.
Tag SimMesh(const MeshFields& fields, std::vector<Tag> children) {
  return MakeTag(kTagSimMesh,
                 Fields()
                     .I32(fields.nameIndex)
                     .U32(fields.vertexCount)
                     .U32(fields.auxValue)
                     .U32(fields.flag0)
                     .U32(fields.flag1),
                 std::move(children));
}

Bytes MeshFile(std::vector<Tag> meshChildren, const MeshFileFields& file) {
  std::vector<Tag> children;
  // Without nodes the file has no node table at all, which is not the same as an empty one.
  if (file.nodes) {
    children.push_back(NodeTbl(*file.nodes));
  }
  children.push_back(StrTbl(file.strings));
  children.push_back(SimMesh(file.mesh, std::move(meshChildren)));
  return BuildFile(Root(std::move(children)));
}

Tag SimLine(const LineFields& fields, std::vector<Tag> children) {
  return MakeTag(kTagSimLine,
                 Fields().I32(fields.nameIndex).U32(fields.vertexCount).U32(fields.auxValue),
                 std::move(children));
}

Bytes LineFile(std::vector<Tag> lineChildren, const LineFileFields& file) {
  return BuildFile(Root(
      {NodeTbl(file.nodes), StrTbl(file.strings), SimLine(file.line, std::move(lineChildren))}));
}

// Narrow entries take 16 bytes with the node last, wide ones 20 bytes with the node first, and
// both go under the same tag type. Length alone does not tell them apart: five narrow and four
// wide entries both fill 80 bytes, so the count is needed as well.
Tag AssignNodeNarrow(const std::vector<NarrowNode>& nodes) {
  Fields payload;
  payload.U32(CountOf(nodes.size()));
  for (const NarrowNode& node : nodes) {
    payload.U32(node.x).U32(node.y).U32(node.z).I32(node.node);
  }
  return MakeTag(kTagAssignNode, payload);
}

Tag AssignNodeWide(const std::vector<WideNode>& nodes) {
  Fields payload;
  payload.U32(CountOf(nodes.size()));
  for (const WideNode& node : nodes) {
    payload.I32(node.node).U32(node.x).U32(node.y).U32(node.z).U32(node.w);
  }
  return MakeTag(kTagAssignNode, payload);
}

Tag LineDef(const std::vector<LineEntry>& lines) {
  Fields payload;
  payload.U32(CountOf(lines.size()));
  for (const LineEntry& line : lines) {
    payload.U32(line.slot).I32(line.firstNode).I32(line.lastNode);
  }
  return MakeTag(kTagLineDef, payload);
}

Tag AssignSubObj(std::int32_t objectNameIndex, std::int32_t meshNameIndex,
                 std::vector<Tag> children) {
  return MakeTag(kTagAssignSubObj, Fields().I32(objectNameIndex).I32(meshNameIndex).Zeros(8),
                 std::move(children));
}

// The count is the second word here, at +16, and the vertices start at 12 + 4 + 4 + 12 = 32.
Tag AssignSubObjVtx(const std::vector<std::int32_t>& vertices, std::uint32_t wordAt12) {
  Fields payload;
  payload.U32(wordAt12).U32(CountOf(vertices.size())).Zeros(12);
  for (const std::int32_t vertex : vertices) {
    payload.I32(vertex);
  }
  return MakeTag(kTagAssignSubObjVtx, payload);
}

// The count is the third word, at +20, and the entries start at +32. Each takes 8 bytes, with the
// same unread word ahead of every vertex.
Tag AssignSimVtx(const std::vector<std::int32_t>& vertices, const SimVtxUnread& unread) {
  Fields payload;
  payload.U32(unread.wordAt12).U32(unread.wordAt16).U32(CountOf(vertices.size())).Zeros(8);
  for (const std::int32_t vertex : vertices) {
    payload.U32(unread.entryWord).I32(vertex);
  }
  return MakeTag(kTagAssignSimVtx, payload);
}

Tag SimLinkSrc(const std::vector<LinkSource>& sources, std::uint32_t wordAt16) {
  Fields payload;
  payload.U32(CountOf(sources.size())).U32(wordAt16).Zeros(12);
  for (const LinkSource& source : sources) {
    payload.U16(source.firstHalf).U16(source.secondHalf).I32(source.value);
  }
  return MakeTag(kTagSimLinkSrc, payload);
}

Tag OldVtxSave(const std::vector<std::int32_t>& vertices) {
  Fields payload;
  payload.U32(CountOf(vertices.size()));
  for (const std::int32_t vertex : vertices) {
    payload.I32(vertex);
  }
  return MakeTag(kTagOldVtxSave, payload);
}

namespace {

// The three lists follow one another without a separator, so their order and the counts in the
// header are all that shows where one ends. The number of weights is not written; the caller keeps
// it in step with weightsPerVertex.
void AppendLinkLists(Fields& payload, const LinkTargetLists& lists) {
  for (const std::int32_t source : lists.sources) {
    payload.I32(source);
  }
  for (const std::int32_t target : lists.targets) {
    payload.I32(target);
  }
  for (const LinkWeight& weight : lists.weights) {
    payload.U16(weight.firstHalf).U16(weight.influence).F32(weight.weight);
  }
}

}  // namespace

Tag SimLinkTarV1(std::string_view sourceName, const LinkTargetLists& lists) {
  constexpr std::size_t kNameField = 128;
  Fields payload;
  payload.Text(sourceName);
  // Fills the name field up to 128 bytes, the 1 standing for the name's terminator: a name of 4
  // characters gets 123 zeros. A name of 128 or more gets none, as the unsigned subtraction would
  // wrap around, and pushes the rest of the payload back.
  payload.Zeros(sourceName.size() < kNameField ? kNameField - 1 - sourceName.size() : 0);
  payload.U32(CountOf(lists.sources.size()))
      .U32(CountOf(lists.targets.size()))
      .U32(lists.weightsPerVertex)
      .Zeros(8);
  AppendLinkLists(payload, lists);
  return MakeTag(kTagSimLinkTar, payload);
}

// An index replaces the name field and 4 zero bytes follow the counts instead of 8, so the lists
// start after 20 bytes of payload, where the other layout has 148 for a name that fits.
Tag SimLinkTarV2(std::int32_t sourceNameIndex, const LinkTargetLists& lists) {
  Fields payload;
  payload.I32(sourceNameIndex)
      .U32(CountOf(lists.sources.size()))
      .U32(CountOf(lists.targets.size()))
      .U32(lists.weightsPerVertex)
      .Zeros(4);
  AppendLinkLists(payload, lists);
  return MakeTag(kTagSimLinkTar, payload);
}

Tag Stacks(std::vector<Tag> entries) {
  return MakeTag(kTagStacks, {}, std::move(entries));
}

Tag Pattern(std::vector<Tag> stackEntries, std::int32_t wordAt16) {
  return MakeTag(kTagPattern, Fields().I32(wordAt16).Zeros(12), {Stacks(std::move(stackEntries))});
}

Tag Cols(std::vector<Tag> children) {
  return MakeTag(kTagCols, {}, std::move(children));
}

Tag ColPack(std::vector<Tag> children) {
  return MakeTag(kTagColPack, {}, std::move(children));
}

Tag Capsule(const CapsuleFields& fields) {
  Fields payload;
  payload.I32(fields.nameIndex).I32(fields.nodeIndex);
  for (const float param : fields.params) {
    payload.F32(param);
  }
  // Only the tapered type has this extra float, and it comes before the trailing word, which
  // therefore lies 4 bytes further on.
  if (fields.type == kTagCapsuleTapered) {
    payload.F32(fields.extraParam);
  }
  payload.U32(fields.trailingWord);
  return MakeTag(fields.type, payload);
}

// The fixed part is counted from the tag's start: 12 bytes of header, 4 + 32 up to +48, then four
// words up to +64. Size is given this fixed part alone, without the entries and indices behind it.
Tag ColVtx(const ColVtxFields& fields) {
  constexpr std::uint32_t kWordsEnd = 64;  // the fixed part's words end at +64
  Fields payload;
  payload.U32(fields.wordAt12)
      .Raw(Bytes(32, fields.unread))
      .U32(fields.wordAt48)
      .U32(CountOf(fields.entries.size()))
      .U32(CountOf(fields.indices.size()))
      .U32(fields.wordAt60);
  // A fixed part of 80 adds 16 filler bytes. One of 64 or less adds none, and the words above are
  // still written in full.
  payload.Raw(
      Bytes(fields.fixedPart > kWordsEnd ? fields.fixedPart - kWordsEnd : 0, fields.unread));
  for (const ColVtxEntry& entry : fields.entries) {
    payload.U32(entry.firstVertex)
        .U32(entry.secondVertex)
        .U32(entry.firstValue)
        .U32(entry.secondValue);
  }
  for (const std::int32_t index : fields.indices) {
    payload.I32(index);
  }
  return MakeTag(kTagColVtx, payload).Size(fields.fixedPart);
}

// The texts are child tags, and the payload holds only their count and zeros.
Tag ColIdTbl(const std::vector<std::string>& texts) {
  std::vector<Tag> strings;
  for (const std::string& text : texts) {
    strings.push_back(StringTag(text));
  }
  return MakeTag(kTagColIdTbl, Fields().U32(CountOf(texts.size())).Zeros(12), std::move(strings));
}

Tag Force(const ForceFields& fields) {
  Fields payload;
  payload.U32(CountOf(fields.entries.size())).Vec4(fields.values).Raw(fields.unread);
  for (const ForceEntry& entry : fields.entries) {
    payload.U32(entry.vertex).U32(entry.value);
  }
  return MakeTag(kTagForce, payload);
}

// The caller picks the type, as several tags can share this layout of 16 bytes an entry: two
// 16-bit vertices and three words.
Tag CtLink(std::uint32_t type, const CtLinkFields& fields) {
  Fields payload;
  payload.U32(CountOf(fields.entries.size())).I32(fields.headerParam).Raw(fields.unread);
  for (const CtLinkEntry& entry : fields.entries) {
    payload.U16(entry.firstVertex).U16(entry.secondVertex);
    payload.U32(entry.firstValue).U32(entry.secondValue).U32(entry.thirdValue);
  }
  return MakeTag(type, payload);
}

Tag CtFixation(const std::vector<CtFixationEntry>& entries) {
  Fields payload;
  payload.U32(CountOf(entries.size()));
  for (const CtFixationEntry& entry : entries) {
    payload.U32(entry.vertex).U32(entry.value);
  }
  return MakeTag(kTagCtFixation, payload);
}

// Also 16 bytes an entry, but with 32-bit vertices and two values, so it cannot go through CtLink.
Tag CtStretchLink(const std::vector<CtStretchEntry>& entries) {
  Fields payload;
  payload.U32(CountOf(entries.size()));
  for (const CtStretchEntry& entry : entries) {
    payload.U32(entry.firstVertex).U32(entry.secondVertex);
    payload.U32(entry.firstValue).U32(entry.secondValue);
  }
  return MakeTag(kTagCtStretchLink, payload);
}

Tag BendingStiffness(const StiffnessFields& fields) {
  Fields payload;
  payload.U32(CountOf(fields.entries.size())).I32(fields.headerParam).Raw(fields.unread);
  for (const StiffnessEntry& entry : fields.entries) {
    payload.U16(entry.firstVertex).U16(entry.secondVertex).U32(entry.word).Vec4(entry.stiffness);
  }
  return MakeTag(kTagBendingStiffness, payload);
}

Tag Skin(const SkinFields& fields) {
  Fields payload;
  payload.U32(CountOf(fields.nodeReferences.size()))
      .U32(CountOf(fields.vectorsA.size()))
      .U32(fields.slotsPerVertex)
      .Zeros(8);
  // Both lists are written whole, A before B, but the header counts only A. They must be equally
  // long for the node references to start where that count puts them.
  for (const std::vector<Vec4Bits>* vectors : {&fields.vectorsA, &fields.vectorsB}) {
    for (const Vec4Bits& vector : *vectors) {
      payload.Vec4(vector);
    }
  }
  for (const std::int32_t reference : fields.nodeReferences) {
    payload.I32(reference);
  }
  // Slots are written vertex by vertex with no count between them, so each vertex needs exactly
  // slotsPerVertex slots in a consistent file.
  for (const std::vector<SkinSlot>& vertex : fields.slots) {
    for (const SkinSlot& slot : vertex) {
      payload.U16(slot.count).U16(slot.node).F32(slot.weight);
    }
  }
  return MakeTag(kTagSkin, payload);
}

namespace {

Tag CountedWords(std::uint32_t type, const std::vector<std::uint32_t>& words) {
  Fields payload;
  payload.U32(CountOf(words.size()));
  for (const std::uint32_t word : words) {
    payload.U32(word);
  }
  return MakeTag(type, payload);
}

}  // namespace

Tag SkinCalc(const std::vector<std::uint32_t>& indices) {
  return CountedWords(kTagSkinCalc, indices);
}

Tag SkinPaste(const std::vector<std::uint32_t>& values) {
  return CountedWords(kTagSkinPaste, values);
}

Tag Rcn(const std::array<std::int32_t, 4>& values, std::vector<Tag> children) {
  Fields payload;
  for (const std::int32_t value : values) {
    payload.I32(value);
  }
  return MakeTag(kTagRcn, payload, std::move(children));
}

// Padding is counted from the file's start, so fileOffset must be where the tag will really stand.
// At offset 100 with three group sizes, 100 + 12 + 20 + 3 = 135 takes one padding byte, and the
// references start at 136. Setting groupCountWord replaces the true count, for files whose count
// is wrong.
Tag RcnSubObj(const RcnSubObjFields& fields) {
  constexpr std::size_t kHeader = 12;
  Fields payload;
  payload.U32(fields.unread[0])
      .U32(fields.groupCountWord.value_or(CountOf(fields.groupSizes.size())))
      .U32(CountOf(fields.weightGroupSizes.size()))
      .U32(fields.unread[1])
      .U32(fields.unread[2]);
  payload.Raw(fields.groupSizes);
  AlignToFour(payload, fields.fileOffset + kHeader, fields.padding);
  for (const std::int32_t reference : fields.references) {
    payload.I32(reference);
  }
  payload.Raw(fields.weightGroupSizes);
  // The references are whole words and keep the alignment, so only the weight group sizes, a byte
  // each, can upset it: five of them need three padding bytes.
  AlignToFour(payload, fields.fileOffset + kHeader, fields.padding);
  for (const RcnWeight& weight : fields.weights) {
    payload.U32(weight.group).F32(weight.weight);
  }
  return MakeTag(kTagRcnSubObj, payload);
}

Tag Collection(std::vector<Tag> children) {
  return MakeTag(kTagCollection, Fields().Zeros(16), std::move(children));
}

Tag CopyNode(std::uint32_t index) {
  return MakeTag(kTagCopyNode, Fields().U32(0).U32(index).Zeros(8));
}

}  // namespace qvrtest
