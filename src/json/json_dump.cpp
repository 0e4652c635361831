#include "json/json_dump.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/records.h"
#include "document/tag.h"
#include "json/json_form.h"
#include "json/json_values.h"

namespace qvrjson {

namespace {

using ListOf = CJsonOut::ListOf;

// ---- Names -------------------------------------------------------------------------------------
//
// A position in the string or node table is written as null for -1, as its text where it is the
// first position of that text (the position a build finds again), and as the number otherwise.

void WriteStringRef(CJsonOut& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.Null();
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.stringTable.size();
  if (inside && document.StringIndexOf(document.StringAt(index)) == index) {
    WriteText(out, document.StringAt(index));
    return;
  }
  out.Signed(index);
}

void WriteNodeRef(CJsonOut& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.Null();
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.nodeTable.size();
  if (inside && document.NodeIndexOf(document.NodeNameAt(index)) == index) {
    WriteText(out, document.NodeNameAt(index));
    return;
  }
  out.Signed(index);
}

// ---- Entries -----------------------------------------------------------------------------------

void WriteField(CJsonOut& out, const CGameCloth& document, const StEntryField& field,
                const std::uint8_t* entry) {
  switch (field.scalar) {
    case EScalar::kU16:
      out.Unsigned(EntryU16(entry, field.offset));
      return;
    case EScalar::kU32:
      out.Unsigned(EntryU32(entry, field.offset));
      return;
    case EScalar::kI32:
      out.Signed(static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
    case EScalar::kF32:
      out.Float(EntryU32(entry, field.offset));
      return;
    case EScalar::kNodeRef:
      WriteNodeRef(out, document, static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
  }
}

void WriteEntry(CJsonOut& out, const CGameCloth& document, const StEntryForm& form,
                const std::uint8_t* entry) {
  if (form.Scalar()) {
    WriteField(out, document, form.fields[0], entry);
    return;
  }
  out.BeginTuple();
  for (std::uint32_t i = 0; i < form.fieldCount; ++i) {
    WriteField(out, document, form.fields[i], entry);
  }
  out.EndTuple();
}

// ---- The same as text, for a text writer ---------------------------------------------------
//
// What the functions above describe value by value, appended as the text writer writes it; the
// tests compare the two on every file.

template <typename Integer>
void AppendNumber(std::string& out, Integer value) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

void AppendFloat(std::string& out, F32Bits bits) {
  char number[kF32TextRoom];
  out.append(number, FormatF32(bits, number));
}

// WriteText's value: a string, or {"bytes": ...} on one line.
void AppendText(std::string& out, std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    AppendJsonString(out, bytes);
    return;
  }
  out.append("{\"bytes\": ");
  AppendJsonString(out, BytesAsCharacters(bytes));
  out.push_back('}');
}

void AppendNodeRef(std::string& out, const CGameCloth& document, std::int32_t index) {
  if (index == -1) {
    out.append("null");
    return;
  }
  const bool inside = index >= 0 && static_cast<std::size_t>(index) < document.nodeTable.size();
  if (inside && document.NodeIndexOf(document.NodeNameAt(index)) == index) {
    AppendText(out, document.NodeNameAt(index));
    return;
  }
  AppendNumber(out, index);
}

void AppendField(std::string& out, const CGameCloth& document, const StEntryField& field,
                 const std::uint8_t* entry) {
  switch (field.scalar) {
    case EScalar::kU16:
      AppendNumber(out, EntryU16(entry, field.offset));
      return;
    case EScalar::kU32:
      AppendNumber(out, EntryU32(entry, field.offset));
      return;
    case EScalar::kI32:
      AppendNumber(out, static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
    case EScalar::kF32:
      AppendFloat(out, EntryU32(entry, field.offset));
      return;
    case EScalar::kNodeRef:
      AppendNodeRef(out, document, static_cast<std::int32_t>(EntryU32(entry, field.offset)));
      return;
  }
}

// WriteEntry's value.
void AppendEntry(std::string& out, const CGameCloth& document, const StEntryForm& form,
                 const std::uint8_t* entry) {
  if (form.Scalar()) {
    AppendField(out, document, form.fields[0], entry);
    return;
  }
  out.push_back('[');
  for (std::uint32_t i = 0; i < form.fieldCount; ++i) {
    if (i != 0) {
      out.append(", ", 2);
    }
    AppendField(out, document, form.fields[i], entry);
  }
  out.push_back(']');
}

void WriteEntries(CJsonOut& out, const CGameCloth& document, const CFileEntries& entries,
                  const StEntryForm& form) {
  out.Entries(
      entries.size(), form.Scalar() ? ListOf::kScalars : ListOf::kEntries,
      [&document, &entries, &form](CJsonOut& each, std::uint64_t i) {
        WriteEntry(each, document, form, entries.Entry(i));
      },
      [&document, &entries, &form](std::string& text, std::uint64_t i) {
        AppendEntry(text, document, form, entries.Entry(i));
      });
}

void WriteFloats(CJsonOut& out, const F32Bits* values, std::size_t count) {
  out.BeginTuple();
  for (std::size_t i = 0; i < count; ++i) {
    out.Float(values[i]);
  }
  out.EndTuple();
}

// ---- The skin ----------------------------------------------------------------------------------

// The places of a skin's node list: each one's node name as JSON text, where it is shown as that
// name (the first place of the name in the list, the place a build finds again; written once
// here, as influences repeat it millions of times), and whether it is.
struct StSkinPlaces {
  std::vector<std::string> names;
  std::vector<bool> named;
};

std::shared_ptr<const StSkinPlaces> PlacesOf(const CGameCloth& document, const StSkinBlock& block) {
  auto places = std::make_shared<StSkinPlaces>();
  places->names.resize(block.referenceCount);
  places->named.resize(block.referenceCount);
  std::unordered_map<std::string_view, std::uint32_t> first;
  for (std::uint32_t q = 0; q < block.referenceCount; ++q) {
    const std::int32_t position = block.Reference(q);
    if (position < 0 || static_cast<std::size_t>(position) >= document.nodeTable.size()) {
      continue;
    }
    const std::string_view name = document.NodeNameAt(position);
    places->named[q] = first.try_emplace(name, q).second;
    if (places->named[q]) {
      CJsonTextWriter text(SIZE_MAX);
      WriteText(text, name);
      places->names[q] = text.Text();
    }
  }
  return places;
}

constexpr std::uint32_t kSlotSize = layout::skin::kSlots.entrySize;

// A vertex's slots in the form the converter writes: k slots that each count k, then zero
// slots; k is the vertex's number of influences.
bool InWrittenForm(const std::uint8_t* slots, std::uint32_t slotsPerVertex) {
  if (slotsPerVertex == 0) {
    return true;
  }
  const std::uint32_t used = EntryU16(slots, layout::skin::kSlotCount.offset);
  if (used > slotsPerVertex) {
    return false;
  }
  for (std::uint32_t i = 0; i < slotsPerVertex; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    if (i < used) {
      if (EntryU16(slot, layout::skin::kSlotCount.offset) != used) {
        return false;
      }
    } else if (EntryU32(slot, 0) != 0 || EntryU32(slot, 4) != 0) {
      return false;
    }
  }
  return true;
}

// A vertex's influences as [node, weight] pairs; slots in any other form as they stand.
void DescribeVertex(CJsonOut& out, const StSkinBlock& block, const StSkinPlaces& places,
                    const CGameCloth& document, std::uint64_t vertex) {
  namespace sk = layout::skin;
  const std::uint8_t* slots = block.slots + std::size_t{kSlotSize} * block.slotsPerVertex *
                                                static_cast<std::size_t>(vertex);
  if (!InWrittenForm(slots, block.slotsPerVertex)) {
    out.BeginInlineObject();
    out.Key(key::kSlots);
    out.BeginTuple();
    for (std::uint32_t i = 0; i < block.slotsPerVertex; ++i) {
      WriteEntry(out, document, form::kSlot, slots + std::size_t{kSlotSize} * i);
    }
    out.EndTuple();
    out.EndObject();
    return;
  }
  const std::uint32_t used = block.slotsPerVertex == 0 ? 0 : EntryU16(slots, sk::kSlotCount.offset);
  out.BeginTuple();
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    const std::uint16_t place = EntryU16(slot, sk::kSlotNode.offset);
    out.BeginTuple();
    if (place < places.named.size() && places.named[place]) {
      out.Raw(places.names[place]);
    } else {
      out.Unsigned(place);
    }
    out.Float(EntryU32(slot, sk::kSlotWeight.offset));
    out.EndTuple();
  }
  out.EndTuple();
}

// DescribeVertex's value.
void AppendVertex(std::string& out, const StSkinBlock& block, const StSkinPlaces& places,
                  const CGameCloth& document, std::uint64_t vertex) {
  namespace sk = layout::skin;
  const std::uint8_t* slots = block.slots + std::size_t{kSlotSize} * block.slotsPerVertex *
                                                static_cast<std::size_t>(vertex);
  if (!InWrittenForm(slots, block.slotsPerVertex)) {
    out.append("{\"slots\": [");
    for (std::uint32_t i = 0; i < block.slotsPerVertex; ++i) {
      if (i != 0) {
        out.append(", ", 2);
      }
      AppendEntry(out, document, form::kSlot, slots + std::size_t{kSlotSize} * i);
    }
    out.append("]}");
    return;
  }
  const std::uint32_t used = block.slotsPerVertex == 0 ? 0 : EntryU16(slots, sk::kSlotCount.offset);
  out.push_back('[');
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::uint8_t* slot = slots + std::size_t{kSlotSize} * i;
    const std::uint16_t place = EntryU16(slot, sk::kSlotNode.offset);
    out.append(i == 0 ? "[" : ", [");
    if (place < places.named.size() && places.named[place]) {
      out.append(places.names[place]);
    } else {
      AppendNumber(out, place);
    }
    out.append(", ", 2);
    AppendFloat(out, EntryU32(slot, sk::kSlotWeight.offset));
    out.push_back(']');
  }
  out.push_back(']');
}

void DescribeSkin(CJsonOut& out, const CGameCloth& document, const StSimMesh& mesh) {
  static const StSkinBlock kNoBlock;
  // The version-2 form holds the skin as one block.
  const StSkinBlock* block = mesh.skinBlocks.empty() ? &kNoBlock : &mesh.skinBlocks.front();
  out.BeginObject();
  out.Key(key::kNodes);
  out.List(block->referenceCount, ListOf::kScalars,
           [&document, block](CJsonOut& each, std::uint64_t j) {
             WriteNodeRef(each, document, block->Reference(static_cast<std::uint32_t>(j)));
           });
  out.Key(key::kSlotsPerVertex);
  out.Unsigned(block->slotsPerVertex);
  out.Key(key::kVectorsA);
  WriteEntries(out, document, mesh.skinVectorsA, form::kVector);
  out.Key(key::kVectorsB);
  WriteEntries(out, document, mesh.skinVectorsB, form::kVector);
  out.Key(key::kInfluences);
  const std::shared_ptr<const StSkinPlaces> places = PlacesOf(document, *block);
  out.Entries(
      block->vertexCount, ListOf::kEntries,
      [&document, block, places](CJsonOut& each, std::uint64_t v) {
        DescribeVertex(each, *block, *places, document, v);
      },
      [&document, block, places](std::string& text, std::uint64_t v) {
        AppendVertex(text, *block, *places, document, v);
      });
  out.EndObject();
}

// ---- The other sections ------------------------------------------------------------------------

void DescribeForce(CJsonOut& out, const CGameCloth& document, const StSimMesh& mesh) {
  out.BeginObject();
  out.Key(key::kValues);
  WriteFloats(out, mesh.forceValues.data(), mesh.forceValues.size());
  out.Key(key::kEntries);
  WriteEntries(out, document, mesh.forceEntries, form::kForceEntry);
  out.EndObject();
}

bool HasConstraints(const StSimMesh& mesh) {
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    if (mesh.FindConstraintIndex(kind.kind) >= 0) {
      return true;
    }
  }
  return false;
}

void DescribeConstraints(CJsonOut& out, const CGameCloth& document, const StSimMesh& mesh) {
  out.BeginObject();
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    const std::int32_t index = mesh.FindConstraintIndex(kind.kind);
    if (index < 0) {
      continue;
    }
    const StConstraint& record = mesh.constraints[static_cast<std::size_t>(index)];
    out.Key(kind.name);
    out.BeginObject();
    if (kind.headerParam) {
      out.Key(key::kHeaderParam);
      out.Signed(record.headerParam);
    }
    out.Key(key::kEntries);
    WriteEntries(out, document, record.entries, ConstraintEntryForm(kind.kind));
    out.EndObject();
  }
  out.EndObject();
}

// Where each group's entries begin in the list of all of them.
template <typename Sizes>
std::shared_ptr<const std::vector<std::uint64_t>> GroupStarts(const Sizes& sizes) {
  auto starts = std::make_shared<std::vector<std::uint64_t>>();
  starts->reserve(sizes.size());
  std::uint64_t next = 0;
  for (const std::uint8_t size : sizes) {
    starts->push_back(next);
    next += size;
  }
  return starts;
}

void DescribeRcnGroups(CJsonOut& out, const StSimMesh& mesh) {
  const StRcnGroups* rcn = &mesh.Rcn();
  out.BeginObject();
  out.Key(key::kGroups);
  const auto groupStarts = GroupStarts(rcn->rcnGroupSizes);
  out.Entries(
      rcn->rcnGroupSizes.size(), ListOf::kEntries,
      [rcn, groupStarts](CJsonOut& each, std::uint64_t g) {
        each.BeginTuple();
        const std::uint64_t start = (*groupStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          each.Signed(rcn->rcnVertexIndices.at(static_cast<std::size_t>(start + e)));
        }
        each.EndTuple();
      },
      [rcn, groupStarts](std::string& text, std::uint64_t g) {
        text.push_back('[');
        const std::uint64_t start = (*groupStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          if (e != 0) {
            text.append(", ", 2);
          }
          AppendNumber(text, rcn->rcnVertexIndices.at(static_cast<std::size_t>(start + e)));
        }
        text.push_back(']');
      });
  out.Key(key::kWeightGroups);
  const auto weightStarts = GroupStarts(rcn->rcnWeightGroupSizes);
  out.Entries(
      rcn->rcnWeightGroupSizes.size(), ListOf::kEntries,
      [rcn, weightStarts](CJsonOut& each, std::uint64_t g) {
        each.BeginTuple();
        const std::uint64_t start = (*weightStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnWeightGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          const StRcnWeight& weight = rcn->rcnWeights.at(static_cast<std::size_t>(start + e));
          each.BeginTuple();
          each.Unsigned(static_cast<std::uint32_t>(weight.group));
          each.Float(weight.weight);
          each.EndTuple();
        }
        each.EndTuple();
      },
      [rcn, weightStarts](std::string& text, std::uint64_t g) {
        text.push_back('[');
        const std::uint64_t start = (*weightStarts)[static_cast<std::size_t>(g)];
        for (std::uint64_t e = 0; e < rcn->rcnWeightGroupSizes[static_cast<std::size_t>(g)]; ++e) {
          const StRcnWeight& weight = rcn->rcnWeights.at(static_cast<std::size_t>(start + e));
          text.append(e == 0 ? "[" : ", [");
          AppendNumber(text, static_cast<std::uint32_t>(weight.group));
          text.append(", ", 2);
          AppendFloat(text, weight.weight);
          text.push_back(']');
        }
        text.push_back(']');
      });
  out.EndObject();
}

void DescribeLinkTarget(CJsonOut& out, const CGameCloth& document, const StSimMesh& mesh) {
  const StSimLinkTarget& target = mesh.LinkTarget();
  out.BeginObject();
  out.Key(key::kSourceMesh);
  WriteStringRef(out, document, target.sourceNameIndex);
  out.Key(key::kWeightsPerVertex);
  out.Unsigned(target.weightsPerVertex);
  out.Key(key::kSourceIndices);
  WriteEntries(out, document, target.sourceIndices, form::kUnsigned);
  out.Key(key::kTargetIndices);
  WriteEntries(out, document, target.targetIndices, form::kUnsigned);
  out.Key(key::kWeights);
  WriteEntries(out, document, target.weights, form::kLinkWeight);
  out.EndObject();
}

void DescribeCollisionGroup(CJsonOut& out, const CGameCloth& document, const StColVtxGroup& group) {
  out.BeginObject();
  out.Key(key::kFixedPart);
  out.Unsigned(group.headerSize == kShortFixedPart ? kShortFixedPart : kLongFixedPart);
  out.Key(key::kWordAt12);
  out.Unsigned(group.wordAt12);
  out.Key(key::kWordAt48);
  out.Unsigned(group.wordAt48);
  out.Key(key::kWordAt60);
  out.Unsigned(group.wordAt60);
  out.Key(key::kEntries);
  WriteEntries(out, document, group.entries, form::kCollisionEntry);
  out.Key(key::kIndices);
  WriteEntries(out, document, group.indices, form::kSigned);
  out.EndObject();
}

void DescribeMesh(CJsonOut& out, const CJsonSource& source, std::size_t record) {
  const CGameCloth& document = source.Document();
  const StSimMesh& mesh = source.Mesh(record);
  const std::uint64_t types = source.TypesOf(record);
  // The sections some tag of the mesh writes, in the order of the form.
  auto section = [&](EMeshKey which) {
    const StMeshKey& meshKey = MeshKeyOf(which);
    if ((types & meshKey.writers) == 0) {
      return false;
    }
    out.Key(meshKey.name);
    return true;
  };

  out.BeginObject();
  if (section(EMeshKey::kMeshName)) {
    WriteStringRef(out, document, mesh.meshNameIndex);
  }
  if (section(EMeshKey::kObjectName)) {
    WriteStringRef(out, document, mesh.objectNameIndex);
  }
  if (section(EMeshKey::kVertexCount)) {
    out.Unsigned(mesh.vertexCount);
  }
  if (section(EMeshKey::kAuxValue)) {
    out.Unsigned(mesh.auxValue);
  }
  if (section(EMeshKey::kFlagAt28)) {
    out.Bool(mesh.flagAt28);
  }
  if (section(EMeshKey::kFlagAt32)) {
    out.Bool(mesh.flagAt32);
  }
  if (section(EMeshKey::kSkinVectorCount)) {
    out.Unsigned(mesh.skinVectorCount);
  }
  if (section(EMeshKey::kSubObjVertices)) {
    WriteEntries(out, document, mesh.subObjVertices, form::kSigned);
  }
  if (section(EMeshKey::kSimVertices)) {
    WriteEntries(out, document, mesh.simVertices, form::kSimVertex);
  }
  if (section(EMeshKey::kOldVertices)) {
    WriteEntries(out, document, mesh.oldVertices, form::kSigned);
  }
  if (section(EMeshKey::kLinkSources)) {
    WriteEntries(out, document, mesh.linkSources, form::kLinkSource);
  }
  if (section(EMeshKey::kSkin)) {
    DescribeSkin(out, document, mesh);
  }
  if (section(EMeshKey::kSkinCalc)) {
    WriteEntries(out, document, mesh.skinCalcIndices, form::kSigned);
  }
  if (section(EMeshKey::kSkinPaste)) {
    WriteEntries(out, document, mesh.skinPasteIndices, form::kUnsigned);
  }
  if (section(EMeshKey::kForce)) {
    DescribeForce(out, document, mesh);
  }
  if ((types & MeshKeyOf(EMeshKey::kConstraints).writers) != 0 && HasConstraints(mesh)) {
    out.Key(MeshKeyOf(EMeshKey::kConstraints).name);
    DescribeConstraints(out, document, mesh);
  }
  if (section(EMeshKey::kRcnValues)) {
    const StRcnGroups* rcn = &mesh.Rcn();
    out.List(rcn->rcnValues.size(), ListOf::kScalars, [rcn](CJsonOut& each, std::uint64_t i) {
      each.Signed(rcn->rcnValues[static_cast<std::size_t>(i)]);
    });
  }
  if (section(EMeshKey::kRcnGroups)) {
    DescribeRcnGroups(out, mesh);
  }
  if (section(EMeshKey::kLinkTarget)) {
    DescribeLinkTarget(out, document, mesh);
  }
  if (section(EMeshKey::kCollisionGroups)) {
    const StSimMesh* held = &mesh;
    out.List(mesh.ColVtxGroups().size(), ListOf::kEntries,
             [&document, held](CJsonOut& each, std::uint64_t g) {
               DescribeCollisionGroup(each, document,
                                      held->ColVtxGroups()[static_cast<std::size_t>(g)]);
             });
  }
  if (section(EMeshKey::kLines)) {
    const StSimMesh* held = &mesh;
    // [first, last], as form::kLine has them.
    out.Entries(
        std::min<std::uint64_t>(mesh.Lines().lineCount, mesh.Lines().lines.size()), ListOf::kEntries,
        [held](CJsonOut& each, std::uint64_t i) {
          const StLine& line = held->Lines().lines[static_cast<std::size_t>(i)];
          each.BeginTuple();
          each.Signed(line.firstNode);
          each.Signed(line.lastNode);
          each.EndTuple();
        },
        [held](std::string& text, std::uint64_t i) {
          const StLine& line = held->Lines().lines[static_cast<std::size_t>(i)];
          text.push_back('[');
          AppendNumber(text, line.firstNode);
          text.append(", ", 2);
          AppendNumber(text, line.lastNode);
          text.push_back(']');
        });
  }
  if (section(EMeshKey::kLineNodes)) {
    const StSimMesh* held = &mesh;
    // [node, x, y, z], as form::kLineNode has them.
    out.Entries(
        mesh.Lines().lineNodes.size(), ListOf::kEntries,
        [&document, held](CJsonOut& each, std::uint64_t i) {
          const StLineNode& node = held->Lines().lineNodes[static_cast<std::size_t>(i)];
          each.BeginTuple();
          WriteNodeRef(each, document, node.index);
          each.Float(node.coords.x);
          each.Float(node.coords.y);
          each.Float(node.coords.z);
          each.EndTuple();
        },
        [&document, held](std::string& text, std::uint64_t i) {
          const StLineNode& node = held->Lines().lineNodes[static_cast<std::size_t>(i)];
          text.push_back('[');
          AppendNodeRef(text, document, node.index);
          for (const F32Bits coordinate : {node.coords.x, node.coords.y, node.coords.z}) {
            text.append(", ", 2);
            AppendFloat(text, coordinate);
          }
          text.push_back(']');
        });
  }
  out.EndObject();
}

// ---- The tree ----------------------------------------------------------------------------------

bool IsCapsule(std::uint32_t eType) {
  return eType == kTagCapsuleStandard || eType == kTagCapsuleTapered;
}

// Whether a tag carries values of its own in the tree (the rest belongs to its mesh).
bool HasOwnValues(std::uint32_t eType) {
  return eType == kTagSimMesh || eType == kTagSimLine || eType == kTagString ||
         eType == kTagCopyNode || IsCapsule(eType);
}

void DescribeCapsule(CJsonOut& out, const CGameCloth& document, const StTag& tag) {
  static const StCapsule kNoCapsule;
  const StCapsule* held = document.CapsuleOf(tag);
  const StCapsule& capsule = held != nullptr ? *held : kNoCapsule;
  out.Key(key::kName);
  WriteStringRef(out, document, capsule.nameIndex);
  out.Key(key::kNode);
  WriteNodeRef(out, document, capsule.nodeIndex);
  out.Key(key::kParams);
  WriteFloats(out, capsule.params.data(), capsule.params.size());
  if (tag.eType == kTagCapsuleTapered) {
    out.Key(key::kExtraParam);
    out.Float(capsule.extraParam);
  }
  out.Key(key::kTrailingWord);
  out.Unsigned(capsule.trailingWord);
}

void DescribeTag(CJsonOut& out, const CJsonSource& source, const StTag& tag) {
  // A tag written as its bare header shows its type by number; every other by name.
  const bool bare = WritingOf(tag) != TagWriting::kEncoded;
  const std::string_view name = TagName(tag.eType);
  auto type = [&] {
    if (bare || name.empty()) {
      out.Unsigned(tag.eType);
    } else {
      out.String(name);
    }
  };
  // The tables' children are the tables, written with them.
  const bool rebuilt = tag.eType == kTagStrTbl || tag.eType == kTagNodeTbl;
  const bool children = !rebuilt && !tag.Children().empty();
  const bool own = !bare && HasOwnValues(tag.eType);
  if (!own && !children) {
    type();
    return;
  }
  out.BeginInlineObject();
  out.Key(key::kType);
  type();
  if (own) {
    const CGameCloth& document = source.Document();
    if (tag.eType == kTagSimMesh || tag.eType == kTagSimLine) {
      out.Key(key::kMesh);
      out.Unsigned(tag.simMesh->recordIndex);
    } else if (tag.eType == kTagString) {
      out.Key(key::kText);
      WriteText(out, tag.Label());
    } else if (tag.eType == kTagCopyNode) {
      out.Key(key::kCopies);
      const std::string_view copied =
          tag.CopyIndex() >= 0 ? TagName(static_cast<std::uint32_t>(tag.CopyIndex())) : "";
      if (copied.empty()) {
        out.Signed(tag.CopyIndex());
      } else {
        out.String(copied);
      }
    } else {
      DescribeCapsule(out, document, tag);
    }
  }
  if (children) {
    out.Key(key::kChildren);
    const StTag* parent = &tag;
    out.List(tag.Children().size(), ListOf::kEntries,
             [&source, parent](CJsonOut& each, std::uint64_t i) {
               DescribeTag(each, source, parent->Children()[static_cast<std::size_t>(i)]);
             });
  }
  out.EndObject();
}

}  // namespace

void DescribeDocument(const CJsonSource& source, CJsonOut& out) {
  const CGameCloth& document = source.Document();
  out.BeginObject();
  out.Key(key::kFormat);
  out.String(kFormatName);
  out.Key(key::kStrings);
  out.List(document.stringTable.size(), ListOf::kScalars,
           [&document](CJsonOut& each, std::uint64_t i) {
             WriteText(each, document.stringTable[static_cast<std::size_t>(i)]);
           });
  out.Key(key::kNodes);
  out.List(document.nodeTable.size(), ListOf::kScalars,
           [&document](CJsonOut& each, std::uint64_t i) {
             WriteText(each, document.nodeTable[static_cast<std::size_t>(i)].name);
           });
  out.Key(key::kMeshes);
  out.List(source.MeshCount(), ListOf::kEntries, [&source](CJsonOut& each, std::uint64_t i) {
    DescribeMesh(each, source, static_cast<std::size_t>(i));
  });
  out.Key(key::kTree);
  const StTag* root = &source.Root();
  out.List(root->Children().size(), ListOf::kEntries,
           [&source, root](CJsonOut& each, std::uint64_t i) {
             DescribeTag(each, source, root->Children()[static_cast<std::size_t>(i)]);
           });
  out.EndObject();
}

void WriteJson(const CJsonSource& source, COutputSink& sink, bool entriesAsText) {
  CJsonTextWriter writer(sink, entriesAsText);
  DescribeDocument(source, writer);
  writer.Finish();
}

}  // namespace qvrjson
