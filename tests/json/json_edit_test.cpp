// An edit of the JSON form changes exactly what it says: each edited document builds to the
// bytes that the converter writes for the version-1 file edited the same way, and a changed
// float changes the four bytes it stands for and no others.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "document/records.h"
#include "format/tag_types.h"
#include "json/json_build.h"
#include "json/json_source.h"
#include "json/json_support.h"
#include "support/convert.h"
#include "support/tag_builder.h"
#include "support/v2_walker.h"

namespace qvrtest {
namespace {

using Json = nlohmann::ordered_json;

struct StFixture {
  std::vector<std::string> strings = {"cape_obj", "cape"};
  std::int32_t meshName = 1;
  std::vector<std::int32_t> subObjVertices = {4, 5, 6};
  float secondVectorZ = 0.5f;
};

// A mesh with its assignment, sub-object vertices and a skin of two vertices.
Bytes Fixture(const StFixture& fixture) {
  Fields vertices;
  vertices.U32(0).U32(static_cast<std::uint32_t>(fixture.subObjVertices.size())).Zeros(12);
  for (const std::int32_t vertex : fixture.subObjVertices) {
    vertices.I32(vertex);
  }
  Fields skin;
  skin.U32(1).U32(2).U32(1).Zeros(8);
  skin.Vec4(1, 2, 3, 4).Vec4(5, 6, fixture.secondVectorZ, 8);
  skin.Vec4(0, 0, 1, 0).Vec4(0, 1, 0, 0);
  skin.I32(1);
  skin.U16(1).U16(0).F32(1.0f);
  skin.U16(1).U16(0).F32(0.5f);
  return BuildFile(
      Root({NodeTbl({"root", "spine"}), StrTbl(fixture.strings),
            MakeTag(kTagSimMesh, Fields().I32(0).U32(2).U32(0).U32(1).U32(0),
                    {MakeTag(kTagAssignSubObj, Fields().I32(0).I32(fixture.meshName).Zeros(8)),
                     MakeTag(kTagAssignSubObjVtx, vertices), MakeTag(kTagSkin, skin)})}));
}

// The fixture's dump, edited, built.
Bytes BuiltAfter(const std::function<void(Json&)>& edit) {
  Json document = Json::parse(DumpText(Fixture({})));
  edit(document);
  return BuildBytes(document.dump(2));
}

Bytes Converted(const StFixture& fixture) {
  return Convert(Fixture(fixture)).output;
}

TEST(JsonEditTest, AChangedFloatChangesItsFourBytesAndNoOthers) {
  const Bytes original = Converted({});
  const Bytes edited =
      BuiltAfter([](Json& document) { document["meshes"][0]["skin"]["vectorsA"][1][2] = 0.25; });
  StFixture expected;
  expected.secondVectorZ = 0.25f;
  EXPECT_EQ(edited, Converted(expected));

  ASSERT_EQ(edited.size(), original.size());
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (edited[i] != original[i]) {
      differing.push_back(i);
    }
  }
  // The second vector's z: 32 bytes into the skin tag, one vector, two floats.
  std::vector<const WalkedTag*> tags;
  const WalkedTag root = WalkV2(original);
  Flatten(root, tags);
  std::size_t skin = 0;
  for (const WalkedTag* tag : tags) {
    if (tag->type == kTagSkin) {
      skin = tag->offset;
    }
  }
  const std::size_t z = skin + 32 + 16 + 8;
  ASSERT_FALSE(differing.empty());
  EXPECT_GE(differing.front(), z);
  EXPECT_LT(differing.back(), z + 4);
}

// A name the string table lacks is added to its end: the mesh is written with that position.
TEST(JsonEditTest, ARenamedMeshAddsItsNameToTheStringTable) {
  const Bytes edited =
      BuiltAfter([](Json& document) { document["meshes"][0]["meshName"] = "cloak"; });
  StFixture expected;
  expected.strings.push_back("cloak");
  expected.meshName = 2;
  EXPECT_EQ(edited, Converted(expected));
  const Json rebuilt = Json::parse(DumpText(edited));
  EXPECT_EQ(rebuilt["strings"], Json::array({"cape_obj", "cape", "cloak"}));
  EXPECT_EQ(rebuilt["meshes"][0]["meshName"], "cloak");
}

TEST(JsonEditTest, ListsThatGrowOrShrinkUpdateTheirCountsAndSizes) {
  const Bytes grown =
      BuiltAfter([](Json& document) { document["meshes"][0]["subObjVertices"].push_back(7); });
  StFixture longer;
  longer.subObjVertices = {4, 5, 6, 7};
  EXPECT_EQ(grown, Converted(longer));

  const Bytes shrunk =
      BuiltAfter([](Json& document) { document["meshes"][0]["subObjVertices"] = Json::array(); });
  StFixture empty;
  empty.subObjVertices = {};
  EXPECT_EQ(shrunk, Converted(empty));
}

// Every object of the tree with its members in the opposite order: its type last.
Json Reversed(const Json& tags) {
  Json reversed = Json::array();
  for (const Json& tag : tags) {
    if (!tag.is_object()) {
      reversed.push_back(tag);
      continue;
    }
    Json members = Json::object();
    std::vector<std::pair<std::string, Json>> items;
    for (const auto& [key, value] : tag.items()) {
      items.emplace_back(key, key == "children" ? Reversed(value) : value);
    }
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      members[item->first] = item->second;
    }
    reversed.push_back(members);
  }
  return reversed;
}

TEST(JsonEditTest, ATagsMembersComeInAnyOrder) {
  Json document = Json::parse(DumpText(Fixture({})));
  document["tree"].push_back(Json{{"type", "String"}, {"text", "a note"}});
  const Bytes inOrder = BuildBytes(document.dump(2));
  document["tree"] = Reversed(document["tree"]);
  ASSERT_EQ(document["tree"].back().begin().key(), "text");
  EXPECT_EQ(BuildBytes(document.dump(2)), inOrder);
  const std::string written(inOrder.begin(), inOrder.end());
  EXPECT_NE(written.find("a note"), std::string::npos);
}


// A document can say that each vertex has many slots and give a few: the slots it does not give
// are zero in the file, and the build holds none of them (a few bytes of JSON must not cost
// gigabytes).
TEST(JsonEditTest, SlotsADocumentDoesNotGiveAreWrittenWithoutBeingHeld) {
  constexpr std::uint32_t kSlots = 1u << 18;  // 2 MiB of slots for each vertex
  Json document = Json::parse(DumpText(Fixture({})));
  document["meshes"][0]["skin"]["slotsPerVertex"] = kSlots;
  const std::string text = document.dump(2);

  qvrjson::CQuietConsole quiet;
  const std::shared_ptr<CGameCloth> built = qvrjson::BuildDocument(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      quiet.Console());
  const StSkinBlock& block = built->meshRecords[0]->skinBlocks.at(0);
  ASSERT_NE(block.heldSlots, nullptr);
  EXPECT_EQ(EntryU32(block.heldSlots, 0) + EntryU32(block.heldSlots, 4), 2u);  // one each

  // The file holds every slot, and reads back as the document says.
  const Bytes file = BuildBytes(text);
  EXPECT_GT(file.size(), std::size_t{2} * kSlots * 8);
  EXPECT_EQ(Json::parse(DumpText(file)), document);
}

}  // namespace
}  // namespace qvrtest
