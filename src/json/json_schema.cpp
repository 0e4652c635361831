#include "json/json_schema.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "json/json_form.h"
#include "json/json_mapping.h"

namespace qvrjson {

namespace {

using Json = nlohmann::ordered_json;

Json Ref(const std::string& name) {
  return Json{{"$ref", "#/$defs/" + name}};
}

Json Integer(std::int64_t least, std::int64_t most) {
  return Json{{"type", "integer"}, {"minimum", least}, {"maximum", most}};
}

// The names of the entry forms that are arrays, as the schema's definitions name them.
struct StFormName {
  const StEntryForm* form;
  const char* name;
  const char* description;
};
const StFormName kFormNames[] = {
    {&form::kLinkSource, "linkSource", "first, second, value"},
    {&form::kVector, "vector", "x, y, z, w"},
    {&form::kSlot, "slot", "count, place in the skin's node list, weight"},
    {&form::kForceEntry, "forceEntry", "vertex, value"},
    {&form::kCollisionEntry, "collisionEntry", "two vertices, two values"},
    {&form::kLinkWeight, "linkWeight", "influence index, weight"},
    {&form::kRcnWeight, "rcnWeight", "group, weight"},
    {&form::kLine, "line", "the first and last node's positions in lineNodes, -1 for none"},
    {&form::kLineNode, "lineNode", "node, x, y, z"},
    {&form::kConstraintEntries[0], "linkEntry", "two vertices, three values"},
    {&form::kConstraintEntries[1], "linkEntry", "two vertices, three values"},
    {&form::kConstraintEntries[2], "stretchEntry", "two vertices, two values"},
    {&form::kConstraintEntries[3], "fixationEntry", "vertex, value"},
    {&form::kConstraintEntries[4], "stiffnessEntry", "two vertices, a word, four stiffness values"},
};

std::string ScalarName(EScalar scalar) {
  switch (scalar) {
    case EScalar::kU16:
      return "u16";
    case EScalar::kU32:
      return "u32";
    case EScalar::kI32:
      return "i32";
    case EScalar::kF32:
      return "float";
    case EScalar::kNodeRef:
      return "nodeName";
  }
  return "";
}

const StFormName& NameOf(const StEntryForm& form) {
  for (const StFormName& named : kFormNames) {
    if (named.form == &form) {
      return named;
    }
  }
  static const StFormName kNone{nullptr, "", ""};
  return kNone;
}

// One entry of a list: a scalar, or the array of the form's fields.
Json EntrySchema(const StEntryForm& form) {
  if (form.Scalar()) {
    return Ref(ScalarName(form.fields[0].scalar));
  }
  return Ref(NameOf(form).name);
}

Json EntryDefinition(const StEntryForm& form, const char* description) {
  Json items = Json::array();
  for (std::uint32_t i = 0; i < form.fieldCount; ++i) {
    items.push_back(Ref(ScalarName(form.fields[i].scalar)));
  }
  return Json{{"type", "array"},
              {"prefixItems", items},
              {"items", false},
              {"minItems", form.fieldCount},
              {"description", description}};
}

Json ArrayOf(Json items) {
  return Json{{"type", "array"}, {"items", std::move(items)}};
}

Json FixedFloats(std::uint32_t count) {
  return Json{{"type", "array"},
              {"items", Ref("float")},
              {"minItems", count},
              {"maxItems", count}};
}

std::vector<std::string> TagNames(std::uint64_t types) {
  std::vector<std::string> names;
  for (std::uint32_t eType = 0; eType < kTagTypes.size(); ++eType) {
    if (!kTagTypes[eType].name.empty() && (eType >= 64 || (types & TypeBit(eType)) != 0)) {
      names.emplace_back(kTagTypes[eType].name);
    }
  }
  return names;
}

// The values of "type" that stand for one of the types: their names and their numbers.
Json TypeIn(std::uint64_t types) {
  Json values = Json::array();
  for (std::uint32_t eType = 0; eType < 64 && eType < kTagTypes.size(); ++eType) {
    if ((types & TypeBit(eType)) != 0) {
      if (!kTagTypes[eType].name.empty()) {
        values.push_back(kTagTypes[eType].name);
      }
      values.push_back(eType);
    }
  }
  return Json{{"enum", values}};
}

Json ObjectSchema(EMapping id, ConstraintKind kind = ConstraintKind::kStandard);

// A member's value.
Json ValueSchema(const StMember& member, ConstraintKind kind) {
  switch (member.kind) {
    case EValueKind::kFormat:
      return Json{{"const", std::string(kFormatName)}};
    case EValueKind::kU16:
      return Ref("u16");
    case EValueKind::kU32:
    case EValueKind::kMeshIndex:
      return Ref("u32");
    case EValueKind::kI16:
      return Ref("i16");
    case EValueKind::kI32:
      return Ref("i32");
    case EValueKind::kF32:
      return Ref("float");
    case EValueKind::kBool:
      return Json{{"type", "boolean"}};
    case EValueKind::kFixedPart:
      return Json{{"enum", {kShortFixedPart, kLongFixedPart}}};
    case EValueKind::kText:
      return Ref("text");
    case EValueKind::kTexts:
      return ArrayOf(Ref("text"));
    case EValueKind::kStringName:
      return Ref("stringName");
    case EValueKind::kNodeName:
      return Ref("nodeName");
    case EValueKind::kTagType:
      return Ref("tagType");
    case EValueKind::kCopyType:
      return Ref("copyType");
    case EValueKind::kFloats:
      return FixedFloats(member.count);
    case EValueKind::kEntries:
      return ArrayOf(EntrySchema(member.form != nullptr ? *member.form : ConstraintEntryForm(kind)));
    case EValueKind::kObject:
      return Ref(std::string(MappingOf(member.object).name));
    case EValueKind::kObjects:
      return ArrayOf(Ref(std::string(MappingOf(member.object).name)));
    case EValueKind::kKinds: {
      Json kinds{{"type", "object"}, {"properties", Json::object()}, {"additionalProperties", false}};
      for (const StConstraintLayout& layoutOfKind : kConstraintLayouts) {
        kinds["properties"][layoutOfKind.name] = ObjectSchema(member.object, layoutOfKind.kind);
      }
      return kinds;
    }
    case EValueKind::kCodec:
      switch (member.codec) {
        case ECodec::kInfluences:
          return ArrayOf(Ref("vertex"));
        case ECodec::kGroups:
        case ECodec::kWeightGroups:
          return ArrayOf(Json{{"type", "array"},
                              {"items", EntrySchema(*member.form)},
                              {"maxItems", kMostGroupEntries}});
        case ECodec::kTree:
        case ECodec::kNone:
          return ArrayOf(Ref("tag"));
      }
  }
  return Json::object();
}

// An object of a mapping: its members, those required everywhere, no others.
Json ObjectSchema(EMapping id, ConstraintKind kind) {
  const StMapping& mapping = MappingOf(id);
  Json properties = Json::object();
  Json required = Json::array();
  for (const StMember& member : mapping.members) {
    // A constraint's members depend on its kind.
    if (member.condition == ECondition::kHeaderParam &&
        !ConditionHolds(member, 0, kTagRoot, kind)) {
      continue;
    }
    Json value = ValueSchema(member, kind);
    if (!member.what.empty() && value.contains("$ref") && value.size() == 1 &&
        member.kind != EValueKind::kObject) {
      value["description"] = member.what;
    }
    properties[std::string(member.key)] = value;
    if (member.required && (member.condition == ECondition::kAlways ||
                            member.condition == ECondition::kHeaderParam)) {
      required.push_back(member.key);
    }
  }
  Json object{{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  if (!required.empty()) {
    object["required"] = required;
  }
  return object;
}

// A tag's object: each member only on the tag types it belongs to, and required there.
Json TagObjectSchema() {
  Json object = ObjectSchema(EMapping::kTag);
  Json rules = Json::array();
  for (const StMember& member : MappingOf(EMapping::kTag).members) {
    if (member.condition != ECondition::kTagIs) {
      continue;
    }
    const Json ofTheTypes{{"properties", {{std::string(key::kType), TypeIn(member.types)}}}};
    const Json key = Json::array({member.key});
    if (member.codec == ECodec::kTree) {
      // Children on a type that holds none: none at all.
      rules.push_back(Json{{"if", {{"not", ofTheTypes}}},
                           {"then", {{"properties", {{std::string(member.key), {{"maxItems", 0}}}}}}}});
      continue;
    }
    rules.push_back(Json{{"if", ofTheTypes},
                         {"then", {{"required", key}}},
                         {"else", {{"not", {{"required", key}}}}}});
  }
  object["allOf"] = rules;
  return object;
}

Json Definitions() {
  Json defs = Json::object();
  defs["u16"] = Integer(0, UINT16_MAX);
  defs["u32"] = Integer(0, UINT32_MAX);
  defs["i32"] = Integer(INT32_MIN, INT32_MAX);
  defs["i16"] = Integer(INT16_MIN, INT16_MAX);
  // A float's magnitude below the midpoint between the largest float and 2^128, past which it
  // rounds to infinity; a NaN's pattern has its exponent's bits all set and a mantissa not zero.
  const double beyondLargest = 340282356779733661637539395458142568448.0;
  defs["float"] = Json{
      {"description",
       "A 32-bit float: the shortest decimal that reads back to its bits (negative zero is "
       "-0.0; any other decimal reads as the nearest float), or \"Infinity\", \"-Infinity\", "
       "\"NaN\" (bits 0x7FC00000) or \"NaN:0xHHHHHHHH\" (any other NaN, its whole bit pattern)."},
      {"oneOf",
       {Json{{"type", "number"},
             {"exclusiveMinimum", -beyondLargest},
             {"exclusiveMaximum", beyondLargest}},
        Json{{"type", "string"},
             {"pattern",
              "^(Infinity|-Infinity|NaN|NaN:0x[7Ff][Ff]([9A-Fa-f][0-9A-Fa-f]{5}|8([1-9A-Fa-f]"
              "[0-9A-Fa-f]{4}|0[1-9A-Fa-f][0-9A-Fa-f]{3}|00[1-9A-Fa-f][0-9A-Fa-f]{2}|000[1-9A-Fa-"
              "f][0-9A-Fa-f]|0000[1-9A-Fa-f])))$"}}}}};
  defs["text"] = Json{
      {"description",
       "A text: a string when its bytes are valid UTF-8, else {\"bytes\": S}, each character of "
       "S (U+0000 to U+00FF) one byte. No zero byte."},
      {"oneOf",
       {Json{{"type", "string"}, {"pattern", "^[^\\u0000]*$"}},
        Json{{"type", "object"},
             {"properties", {{std::string(key::kBytes), {{"type", "string"},
                                                         {"pattern", "^[\\u0001-\\u00ff]*$"}}}}},
             {"required", {key::kBytes}},
             {"additionalProperties", false}}}}};
  defs["stringName"] = Json{
      {"description",
       "A position in the string table: its text (the first position holding it; a text the "
       "table lacks is added at its end when built), null for -1, or the position."},
      {"oneOf", {Ref("text"), Json{{"type", "null"}}, Integer(0, INT32_MAX)}}};
  defs["nodeName"] = Json{
      {"description",
       "A position in the node table: a node's name (the first position holding it), null for "
       "-1, or the position."},
      {"oneOf", {Ref("text"), Json{{"type", "null"}}, Integer(0, INT32_MAX)}}};
  defs["skinNode"] = Json{{"description", "A place in the skin's node list: the node's name, or the place."},
                          {"oneOf", {Ref("text"), Integer(0, UINT16_MAX)}}};
  defs["tagType"] = Json{{"description", "A tag type: its name or its number."},
                         {"oneOf", {Json{{"enum", TagNames(~std::uint64_t{0})}}, Ref("u32")}}};
  defs["copyType"] = Json{
      {"description", "The type a Copy_Node stands for: its name or a signed 16-bit number."},
      {"oneOf", {Json{{"enum", TagNames(~std::uint64_t{0})}}, Ref("i16")}}};
  for (const StFormName& named : kFormNames) {
    defs[named.name] = EntryDefinition(*named.form, named.description);
  }
  defs["influence"] = Json{{"type", "array"},
                           {"prefixItems", {Ref("skinNode"), Ref("float")}},
                           {"items", false},
                           {"minItems", 2},
                           {"description", "node, weight"}};
  defs["vertex"] = Json{
      {"description",
       "A skin vertex: its [node, weight] pairs, or {\"slots\": [...]}, every slot as it stands."},
      {"oneOf", {ArrayOf(Ref("influence")), ObjectSchema(EMapping::kRawVertex)}}};
  for (const EMapping id : {EMapping::kSkin, EMapping::kMesh, EMapping::kForce,
                            EMapping::kRcnGroups, EMapping::kLinkTarget,
                            EMapping::kCollisionGroup}) {
    defs[std::string(MappingOf(id).name)] = ObjectSchema(id);
  }
  // A tag in the tree: its type alone (a type without values of its own), or its object.
  Json bare = Json{{"allOf", {Ref("tagType"), Json{{"not", TypeIn(kTagsWithValues)}}}}};
  defs["tag"] = Json{
      {"description", "A tag of the tree: its type alone, or an object with its own values and "
                      "children."},
      {"oneOf", {bare, TagObjectSchema()}}};
  return defs;
}

}  // namespace

std::string SchemaText() {
  Json schema = ObjectSchema(EMapping::kDocument);
  Json ordered{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
               {"$id", "https://qvrconv.invalid/qvr.schema.json"},
               {"title", "A cloth file (.qvr) as qvr dump writes it and qvr build reads it"},
               {"description",
                "The JSON form of a cloth file, edition 1: see docs/json-format.md. Generated "
                "from the form's declaration (tools/make_schema); do not edit."}};
  for (auto& [key, value] : schema.items()) {
    ordered[key] = value;
  }
  ordered["$defs"] = Definitions();
  return ordered.dump(2) + "\n";
}

}  // namespace qvrjson
