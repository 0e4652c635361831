/*
 * Turns a finished inspection into one JSON value in memory. InspectionJson sets the file's facts
 * first, walks the tag tree from the root through the recursive TagJson, then adds the counts,
 * meshes, tables and notes. Keys keep the order in which the code inserts them, because the value
 * is an ordered_json. At the top level an absent value becomes null, but the two failure members
 * are left out instead.
 */
#include "tool/inspect_json.h"

#include "format/tag_types.h"

namespace {

using Json = nlohmann::ordered_json;

// A type's name in the tag-name table ("" for its empty entries), null outside it.
Json TypeName(std::uint32_t eType) {
  // The comparison guards the table lookup: a type equal to the table's size is already outside
  // and gives null.
  return eType < kTagTypes.size() ? Json(std::string(TagName(eType))) : Json(nullptr);
}

// The root and every container has `childCount` (its header's word, null where the file ends
// before it) and `children` (those read, maybe none); a leaf has neither.
Json TagJson(const StInspection& inspection, const StTag& tag) {
  Json json = {
      {"offset", tag.filePosition},   {"type", tag.eType},
      {"name", TypeName(tag.eType)},  {"sSize", tag.sSize},
      {"sTotalSize", tag.sTotalSize},
  };
  // The root counts as a container whatever its type, so its children show even when that type is
  // no container type.
  if (tag.parent == nullptr || IsContainerType(tag.eType)) {
    const auto count = inspection.ChildCount(tag);
    json["childCount"] = count.has_value() ? Json(*count) : Json(nullptr);
    Json children = Json::array();
    for (const auto& child : tag.children) {
      // Each level of the tree is one more nested call, so stack use follows the file's nesting.
      children.push_back(TagJson(inspection, *child));
    }
    json["children"] = std::move(children);
  }
  return json;
}

template <typename Value>
Json OrNull(const std::optional<Value>& value) {
  return value.has_value() ? Json(*value) : Json(nullptr);
}

Json ReasonJson(const StReason& reason) {
  return {{"offset", OrNull(reason.offset)}, {"reason", reason.what}};
}

}  // namespace

Json InspectionJson(const StInspection& inspection) {
  // Version and root start as null so that a file without a root still has both keys; assigning to
  // them below keeps their place.
  Json json = {
      {"file", inspection.path},
      {"bytes", inspection.bytes},
      {"version", nullptr},
      {"root", nullptr},
  };
  if (inspection.root != nullptr) {
    json["version"] = inspection.version;
    json["root"] = TagJson(inspection, *inspection.root);
  }
  Json counts = Json::array();
  for (const auto& [type, count] : inspection.tagCounts) {
    counts.push_back({{"type", type}, {"name", TypeName(type)}, {"count", count}});
  }
  json["tagCounts"] = std::move(counts);
  Json meshes = Json::array();
  for (const StMeshSummary& mesh : inspection.meshes) {
    meshes.push_back({{"offset", mesh.offset},
                      {"name", OrNull(mesh.name)},
                      {"vertexCount", OrNull(mesh.vertexCount)},
                      {"line", mesh.line}});
  }
  json["meshes"] = std::move(meshes);
  json["strings"] = OrNull(inspection.strings);
  json["nodeNames"] = OrNull(inspection.nodeNames);
  // Null and an empty array differ: an unset optional gives null, a set but empty list gives [].
  // The same holds for `readsPastEnd`.
  if (inspection.notCarriedOver.has_value()) {
    Json groups = Json::array();
    for (const StNotCarriedOver& group : *inspection.notCarriedOver) {
      groups.push_back({{"type", group.eType},
                        {"name", TypeName(group.eType)},
                        {"count", group.count},
                        {"firstOffset", group.firstOffset}});
    }
    json["notCarriedOver"] = std::move(groups);
  } else {
    json["notCarriedOver"] = nullptr;
  }
  if (inspection.readsPastEnd.has_value()) {
    Json reads = Json::array();
    for (const StReadPastEnd& read : *inspection.readsPastEnd) {
      reads.push_back({{"offset", read.offset},
                       {"type", read.eType},
                       {"name", TypeName(read.eType)},
                       {"bytes", read.bytes}});
    }
    json["readsPastEnd"] = std::move(reads);
  } else {
    json["readsPastEnd"] = nullptr;
  }
  if (inspection.decodeFailure.has_value()) {
    json["decodeFailure"] = ReasonJson(*inspection.decodeFailure);
  }
  // Tested apart from `decodeFailure`, so one object can carry both.
  if (inspection.error.has_value()) {
    json["error"] = ReasonJson(*inspection.error);
  }
  return json;
}
