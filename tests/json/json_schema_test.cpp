// The schema editors validate against names what the program reads: every tag type, every
// section of a mesh and every kind of constraint. (The dumps themselves are validated against
// it by validate_dumps.py.)

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "format/tag_layouts.h"
#include "format/tag_types.h"
#include "json/json_form.h"

namespace qvrjson {
namespace {

using Json = nlohmann::ordered_json;

// An ordered_json object yields its members in the order they stand in the text, so comparing this
// list checks the schema's order as well as its names.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

TEST(JsonSchemaTest, TheSchemaNamesWhatTheProgramReads) {
  // The path starts from the source tree's root, so the working directory doesn't matter. A file
  // that can't be opened makes the parse throw, which fails the test.
  std::ifstream file(std::string(QVR_SOURCE_DIR) + "/docs/qvr.schema.json");
  const Json schema = Json::parse(file);
  const Json& defs = schema["$defs"];

  std::vector<std::string> typeNames;
  for (const StTagType& type : kTagTypes) {
    // Table entries without a name are left out, so the schema's enum has to list just the named
    // ones, in table order.
    if (!type.name.empty()) {
      typeNames.emplace_back(type.name);
    }
  }
  EXPECT_EQ(defs["tagType"]["oneOf"][0]["enum"], Json(typeNames));

  std::vector<std::string> sections;
  for (const StMeshKey& section : kMeshKeys) {
    sections.emplace_back(section.name);
  }
  EXPECT_EQ(KeysOf(defs["mesh"]["properties"]), sections);

  std::vector<std::string> kinds;
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    kinds.emplace_back(kind.name);
    // A kind with a header parameter must require two members, any other kind one.
    EXPECT_EQ(defs["mesh"]["properties"]["constraints"]["properties"][kind.name]["required"].size(),
              kind.headerParam ? 2u : 1u)
        << kind.name;
  }
  // The loop above looks up only kinds from the table; this comparison also catches a kind that
  // the schema alone has.
  EXPECT_EQ(KeysOf(defs["mesh"]["properties"]["constraints"]["properties"]), kinds);
  EXPECT_EQ(schema["properties"]["format"]["const"], std::string(kFormatName));
  EXPECT_EQ(KeysOf(schema["properties"]),
            (std::vector<std::string>{std::string(key::kFormat), std::string(key::kStrings),
                                      std::string(key::kNodes), std::string(key::kMeshes),
                                      std::string(key::kTree)}));
}

}  // namespace
}  // namespace qvrjson
