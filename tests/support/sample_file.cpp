#include "support/sample_file.h"

#include <string>

namespace qvrtest {

namespace {

// Strings: 0 "cape_obj", 1 "cape", 2 "Line", 3 "rope", 4 "collider", 5 "colid".
// Nodes: 0 "root", 1 "spine", 2 "hip", 3 "knee".

Tag AssignSubObj() {
  Tag vertices = MakeTag(7, Fields().U32(0).U32(3).Zeros(12).I32(0).I32(1).I32(3));
  return MakeTag(6, Fields().I32(0).I32(1).Zeros(8), {vertices});
}

Tag AssignSimVtx() {
  Fields fields;
  fields.U32(1).I32(1).U32(4).Zeros(8);
  for (int vertex = 0; vertex < 4; ++vertex) {
    fields.U32(9).I32(vertex * 2);
  }
  return MakeTag(8, fields);
}

Tag Skin() {
  Fields fields;
  fields.U32(2).U32(4).U32(2).Zeros(8);
  for (int i = 0; i < 4; ++i) {
    fields.Vec4(0.1f * static_cast<float>(i), 1.0f, -0.0f, 1.0f);
  }
  for (int i = 0; i < 4; ++i) {
    fields.Vec4(0.0f, 0.0f, 1.0f, 0.0f);
  }
  fields.I32(2).I32(3);  // node references: hip, knee
  // Slots {count, reference, weight}; a slot past a vertex's count is skipped, whatever it holds.
  fields.U16(2).U16(0).F32(0.5f).U16(2).U16(1).F32(0.5f);
  fields.U16(1).U16(0).F32(1.0f).U16(7).U16(9).F32(9.0f);
  fields.U16(1).U16(1).F32(1.0f).U16(0).U16(0).F32(0.0f);
  fields.U16(2).U16(0).F32(0.25f).U16(2).U16(1).F32(0.75f);
  return MakeTag(21, fields);
}

Tag Force() {
  Fields fields;
  fields.U32(2).F32(0.0f).F32(-9.8f).F32(0.0f).F32(1.0f).Zeros(16);
  fields.U32(0).F32(0.5f).U32(3).F32(0.25f);
  return MakeTag(12, fields);
}

Tag Links(std::uint32_t type, int count) {
  Fields fields;
  fields.U32(static_cast<std::uint32_t>(count)).I32(7).Zeros(12);
  for (int i = 0; i < count; ++i) {
    fields.U16(static_cast<std::uint16_t>(i)).U16(static_cast<std::uint16_t>(i + 1));
    fields.F32(0.5f).F32(1.0f).F32(0.25f);
  }
  return MakeTag(type, fields);
}

Tag Fixation() {
  return MakeTag(16, Fields().U32(1).U32(2).F32(0.75f));
}

Tag StretchLink() {
  return MakeTag(33, Fields().U32(1).U32(0).U32(3).F32(0.5f).F32(2.0f));
}

Tag BendingStiffness() {
  return MakeTag(56, Fields()
                         .U32(1)
                         .I32(5)
                         .Zeros(12)
                         .U16(1)
                         .U16(2)
                         .U32(0xA5A5A5A5u)
                         .F32(0.1f)
                         .F32(0.2f)
                         .F32(0.3f)
                         .F32(0.4f));
}

Tag LinkSource() {
  return MakeTag(22, Fields().U32(2).Zeros(16).U16(0).U16(1).I32(10).U16(2).U16(3).I32(11));
}

Tag OldVtxSave() {
  return MakeTag(26, Fields().U32(2).I32(4).I32(5));
}

Tag Rcn() {
  // Group sizes {2, 1} over the mesh's four simulated vertices, then one weighted group of two.
  Fields subObj;
  subObj.U32(0).U32(2).U32(1).Zeros(8);
  subObj.U8(2).U8(1).U8(0).U8(0);  // sizes, then up to the next multiple of 4
  subObj.I32(0).I32(1).I32(3);
  subObj.U8(2).U8(0).U8(0).U8(0);
  subObj.U32(0).F32(0.5f).U32(1).F32(0.5f);
  return MakeTag(19, Fields().I32(1).I32(2).I32(3).I32(4), {MakeTag(20, subObj)});
}

Tag ColVtx(std::uint32_t wordAt12) {
  // Fixed part of 64 bytes, then one entry and two indices.
  Tag tag = MakeTag(18, Fields()
                            .U32(wordAt12)
                            .Zeros(32)
                            .U32(1)
                            .U32(1)
                            .U32(2)
                            .U32(6)
                            .U32(0)
                            .U32(1)
                            .F32(0.5f)
                            .F32(0.5f)
                            .I32(2)
                            .I32(3));
  tag.Size(64);
  return tag;
}

Tag SkinPaste(std::uint32_t count) {
  Fields fields;
  fields.U32(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields.U32(i);
  }
  return MakeTag(11, fields);
}

Tag Pattern(std::vector<Tag> entries) {
  return MakeTag(31, Fields().I32(3).Zeros(12), {MakeTag(9, {}, std::move(entries))});
}

Tag LinkTarget() {
  // Links the cape to its own link sources: two source indices, two target vertices, one weight
  // entry per vertex.
  Fields fields;
  fields.Text("cape").Zeros(128 - 5);
  fields.U32(2).U32(2).U32(1).Zeros(8);
  fields.I32(0).I32(1);
  fields.I32(1).I32(2);
  fields.U16(1).U16(4).F32(1.0f);
  fields.U16(1).U16(5).F32(0.5f);
  return MakeTag(17, fields);
}

Tag Cape() {
  return MakeTag(
      5, Fields().I32(1).U32(4).U32(0).U32(1).U32(0).Zeros(12),
      {AssignSubObj(), AssignSimVtx(), Skin(), MakeTag(10, Fields().U32(2).U32(0).U32(3)),
       SkinPaste(3), Force(), Links(13, 2), Links(14, 1), Fixation(), StretchLink(),
       BendingStiffness(), LinkSource(), OldVtxSave(), Rcn(), Pattern({SkinPaste(1), ColVtx(1)}),
       Pattern({Links(13, 0), ColVtx(2)}), LinkTarget(), MakeTag(45, Fields().U32(0))});
}

Tag Rope() {
  Tag definition = MakeTag(28, Fields().U32(1).U32(0).I32(0).U32(1));
  // Narrow entries {x, y, z, node}: spine at the top, knee below.
  Tag assignment = MakeTag(
      29,
      Fields().U32(2).F32(0.0f).F32(2.0f).F32(0.0f).I32(1).F32(1.0f).F32(0.5f).F32(0.0f).I32(3));
  return MakeTag(27, Fields().I32(3).U32(2).U32(0).Zeros(4),
                 {definition, assignment, Pattern({SkinPaste(1)})});
}

Tag Collider() {
  // A second mesh whose vertex follows the cape's second link source.
  Fields skin;
  skin.U32(1).U32(1).U32(1).Zeros(8).Vec4(1.0f, 2.0f, 3.0f, 4.0f).Vec4(0.0f, 0.0f, 0.0f, 1.0f);
  skin.I32(0).U16(1).U16(0).F32(1.0f);
  Fields link;
  link.Text("cape").Zeros(128 - 5).U32(1).U32(1).U32(0).Zeros(8).I32(1).I32(0);
  return MakeTag(
      5, Fields().I32(4).U32(1).U32(0).U32(0).U32(0).Zeros(12),
      {MakeTag(6, Fields().I32(4).I32(4).Zeros(8)), MakeTag(21, skin), MakeTag(17, link)});
}

Tag Collisions() {
  Fields standard;
  standard.I32(4).I32(1);
  for (int i = 0; i < 8; ++i) {
    standard.F32(0.125f * static_cast<float>(i));
  }
  standard.U32(0xC0FFEE);
  Fields tapered;
  tapered.I32(4).I32(2);
  for (int i = 0; i < 8; ++i) {
    tapered.F32(0.5f);
  }
  tapered.F32(0.75f).U32(1);
  return MakeTag(1, {}, {MakeTag(2, {}, {MakeTag(3, standard), MakeTag(4, tapered)})});
}

}  // namespace

Bytes SampleFile() {
  Tag identifiers = MakeTag(32, Fields().U32(1).Zeros(12), {StringTag("colid")});
  return BuildFile(
      Root({NodeTbl({"root", "spine", "hip", "knee"}),
            StrTbl({"cape_obj", "cape", "Line", "rope", "collider", "colid"}), Cape(), Rope(),
            Collider(), Collisions(), identifiers, MakeTag(36, Fields().Zeros(8))}));
}

}  // namespace qvrtest
