// The hex view's marks: each field's bytes named and valued from the type's layout declaration
// of the file's version, the lists' entries where the declaration places them, for the bytes
// shown alone.

#include "web/byte_marks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/inspect.h"
#include "format/tag_layouts.h"
#include "format/tag_types.h"
#include "json/json_support.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "web/tree_view.h"

namespace qvrtest {
namespace {

const StByteMark* Named(const std::vector<StByteMark>& marks, const std::string& name) {
  for (const StByteMark& mark : marks) {
    if (mark.name == name) {
      return &mark;
    }
  }
  return nullptr;
}

// The first tag of a type in a file's tree, and its own bytes.
struct StFound {
  std::uint32_t id = 0;
  std::span<const std::uint8_t> own;
};
StFound FirstOfType(const CTreeView& view, std::uint32_t eType) {
  for (std::uint32_t id = 0; id < view.TagCount(); ++id) {
    if (view.Node(id).eType == eType) {
      return {id, view.OwnBytes(id, 0, view.OwnSize(id))};
    }
  }
  ADD_FAILURE() << "no tag of type " << eType;
  return {};
}

// The version-2 output's SimMesh and Standard links against its JSON form: the header, the fixed
// fields, each entry's fields where its list lies; of a window, only the entries it overlaps.
TEST(ByteMarksTest, FieldsAndEntriesAreTheJsonFormsValuesAtTheirDeclaredPlaces) {
  const Bytes output = Convert(SampleFile()).output;
  const nlohmann::json form = nlohmann::json::parse(DumpText(output));
  const CTreeView view(Inspect("out.qvr", FileImage(output.begin(), output.end())));
  ASSERT_EQ(view.Inspection().version, 2u);

  const StFound mesh = FirstOfType(view, kTagSimMesh);
  const StTagMarks meshMarks = TagMarks(kTagSimMesh, 2, false, mesh.own);
  ASSERT_NE(Named(meshMarks.fields, "eType"), nullptr);
  EXPECT_EQ(Named(meshMarks.fields, "eType")->value, std::to_string(kTagSimMesh));
  EXPECT_EQ(Named(meshMarks.fields, "sSize")->value, std::to_string(view.Node(mesh.id).sSize));
  ASSERT_NE(Named(meshMarks.fields, "child count"), nullptr);
  ASSERT_NE(Named(meshMarks.fields, "vertex count"), nullptr);
  EXPECT_EQ(Named(meshMarks.fields, "vertex count")->value,
            form["meshes"][0]["vertexCount"].dump());

  const StFound links = FirstOfType(view, kTagCtStdLink);
  const StTagMarks linkMarks = TagMarks(kTagCtStdLink, 2, false, links.own);
  ASSERT_EQ(linkMarks.lists.size(), 1u);
  const StListPlace& list = linkMarks.lists[0];
  const nlohmann::json& entries = form["meshes"][0]["constraints"]["Standard"]["entries"];
  ASSERT_EQ(list.count, entries.size());
  // Version 2 has the entries where the tag's sSize says its fixed part ends.
  ASSERT_EQ(list.start, view.Node(links.id).sSize);
  const StEntry& entry = *ConstraintLayoutOf(ConstraintKind::kStandard).entry;
  const std::vector<StByteMark> all =
      ListMarks(linkMarks, kTagCtStdLink, 2, links.own, 0, links.own.size());
  ASSERT_EQ(all.size(), entries.size() * 5);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t k = 0; k < 5; ++k) {
      const StByteMark& mark = all[i * 5 + k];
      EXPECT_TRUE(mark.name.starts_with(list.name + " " + std::to_string(i) + ": ")) << mark.name;
      EXPECT_EQ(mark.value, entries[i][k].dump()) << mark.name;
      EXPECT_EQ(mark.offset, *list.start + i * list.entrySize + entry.fields[k].offset);
    }
  }
  // The second entry's bytes alone: its five fields.
  const std::vector<StByteMark> second = ListMarks(linkMarks, kTagCtStdLink, 2, links.own,
                                                   *list.start + list.entrySize, list.entrySize);
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[0].name, all[5].name);
}

// A version-1 tag is read with its version-1 layout; a type nobody declares has its header alone;
// a tag cut short marks only the fields it holds whole.
TEST(ByteMarksTest, VersionOneTheUndeclaredAndTheCutShort) {
  const Bytes input = SampleFile();
  const CTreeView view(Inspect("in.qvr", FileImage(input.begin(), input.end())));
  const StFound skin = FirstOfType(view, kTagSkin);
  const StTagMarks skinMarks = TagMarks(kTagSkin, 1, false, skin.own);
  ASSERT_NE(Named(skinMarks.fields, "vector count"), nullptr);
  ASSERT_FALSE(skinMarks.lists.empty());
  EXPECT_EQ(skinMarks.lists[0].count, std::stoul(Named(skinMarks.fields, "vector count")->value));

  const StFound wind = FirstOfType(view, 45);
  const StTagMarks windMarks = TagMarks(45, 1, false, wind.own);
  EXPECT_EQ(windMarks.fields.size(), 3u);  // eType, sSize, sTotalSize
  EXPECT_TRUE(windMarks.lists.empty());

  const StTagMarks cut =
      TagMarks(kTagSimMesh, 1, false, FirstOfType(view, kTagSimMesh).own.first(22));
  EXPECT_NE(Named(cut.fields, "name index"), nullptr);
  EXPECT_EQ(Named(cut.fields, "vertex count"), nullptr);
}

}  // namespace
}  // namespace qvrtest
