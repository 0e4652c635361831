#include "tool/inspect_json.h"

#include "format/tag_types.h"

namespace {

nlohmann::ordered_json TagJson(const StInspection& inspection, const StTag& tag) {
  const std::string_view name = TagName(tag.eType);
  const StInspection::StSizes sizes = inspection.SizesOf(tag);
  nlohmann::ordered_json json = {
      {"offset", tag.FilePosition()},
      {"type", tag.eType},
      {"name", nullptr},
      {"sSize", sizes.sSize},
      {"sTotalSize", sizes.sTotalSize},
  };
  if (tag.eType < kTagTypes.size()) {
    json["name"] = std::string(name);
  }
  const auto count = inspection.ChildCount(tag);
  if (count.has_value() && *count != 0) {
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const StTag& child : tag.Children()) {
      children.push_back(TagJson(inspection, child));
    }
    json["children"] = std::move(children);
  }
  return json;
}

}  // namespace

nlohmann::ordered_json InspectionJson(const StInspection& inspection) {
  nlohmann::ordered_json json = {
      {"file", inspection.path},
      {"bytes", inspection.bytes},
      {"version", nullptr},
      {"root", nullptr},
  };
  if (inspection.root != nullptr) {
    json["version"] = inspection.version;
    json["root"] = TagJson(inspection, *inspection.root);
  }
  nlohmann::ordered_json meshes = nlohmann::ordered_json::array();
  for (const StMeshSummary& mesh : inspection.meshes) {
    meshes.push_back(
        {{"offset", mesh.offset},
         {"name", mesh.name ? nlohmann::ordered_json(*mesh.name) : nullptr},
         {"vertexCount", mesh.vertexCount ? nlohmann::ordered_json(*mesh.vertexCount) : nullptr},
         {"line", mesh.line}});
  }
  json["meshes"] = std::move(meshes);
  if (inspection.error.has_value()) {
    json["error"] = {
        {"offset",
         inspection.error->offset ? nlohmann::ordered_json(*inspection.error->offset) : nullptr},
        {"reason", inspection.error->what}};
  }
  return json;
}
