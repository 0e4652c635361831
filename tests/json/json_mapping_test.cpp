// The form's declaration and its interpreters agree: every member is found by its name in the
// build's key tables, the schema names every member, each member reaches the field it names
// (a swapped pair would cross-wire two fields), and every member of every mapping appears in a
// dump of the test corpus, so that no branch of the declaration goes untried.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/tag_layouts.h"
#include "format/tag_types.h"
#include "json/json_dump.h"
#include "json/json_mapping.h"
#include "json/json_source.h"
#include "json/json_schema.h"
#include "json/json_support.h"
#include "property_inputs.h"
#include "support/convert.h"
#include "support/sample_file.h"
#include "support/v2_walker.h"

namespace qvrjson {
namespace {

using Json = nlohmann::ordered_json;

// Lists each mapping once for the loops below. The first test checks its length against
// kMappingCount when compiling, so a mapping added to EMapping needs its entry here too.
constexpr EMapping kAllMappings[] = {
    EMapping::kDocument,   EMapping::kMesh,       EMapping::kSkin,
    EMapping::kForce,      EMapping::kConstraint, EMapping::kRcnGroups,
    EMapping::kLinkTarget, EMapping::kCollisionGroup, EMapping::kTag,
    EMapping::kBytesText,  EMapping::kRawVertex};

// Keeps the order in which the object holds its keys, as ordered_json preserves it. Comparisons
// with MemberKeys therefore check the order of members as well as their names.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> MemberKeys(EMapping id) {
  std::vector<std::string> keys;
  for (const StMember& member : MappingOf(id).members) {
    keys.emplace_back(member.key);
  }
  return keys;
}

TEST(JsonMappingTest, EveryMemberIsFoundByItsNameAndNoOtherKeyIs) {
  static_assert(std::size(kAllMappings) == kMappingCount);
  for (const EMapping id : kAllMappings) {
    const StMapping& mapping = MappingOf(id);
    // The other tests reach their members through MappingOf, so the entry it returns has to carry
    // the id it was asked for.
    EXPECT_EQ(mapping.id, id) << mapping.name;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < mapping.members.size(); ++i) {
      const StMember& member = mapping.members[i];
      // insert gives false in second for a key already met: two members of one mapping with one
      // name could not both be found by it.
      EXPECT_TRUE(seen.insert(member.key).second) << mapping.name << ": " << member.key;
      EXPECT_EQ(MemberNamed(id, member.key), i) << mapping.name << ": " << member.key;
      // An empty entry is allowed and names nothing; any other has to be the key of a member in
      // the same mapping.
      for (const std::string_view before : member.after) {
        EXPECT_TRUE(before.empty() || MemberNamed(id, before).has_value()) << before;
      }
    }
    EXPECT_FALSE(MemberNamed(id, "colour").has_value());
    EXPECT_FALSE(MemberNamed(id, "").has_value());
  }
}

TEST(JsonMappingTest, TheSchemaIsGeneratedFromTheMappingsAndNamesEveryMember) {
  const Json schema = Json::parse(SchemaText());
  std::ifstream committed(std::string(QVR_SOURCE_DIR) + "/docs/qvr.schema.json");
  // ordered_json compares objects as sequences of pairs, so a member that moved in the declaration
  // makes the committed schema differ just as a renamed one does.
  EXPECT_EQ(Json::parse(committed), schema) << "run make_schema docs/qvr.schema.json";
  EXPECT_EQ(KeysOf(schema["properties"]), MemberKeys(EMapping::kDocument));
  const Json& defs = schema["$defs"];
  // The document's mapping is the schema's root and the tag's is one alternative of a oneOf, so
  // those two are checked apart from these, which have a definition under their own name.
  for (const EMapping id : {EMapping::kMesh, EMapping::kSkin, EMapping::kForce,
                            EMapping::kRcnGroups, EMapping::kLinkTarget,
                            EMapping::kCollisionGroup}) {
    EXPECT_EQ(KeysOf(defs[std::string(MappingOf(id).name)]["properties"]), MemberKeys(id))
        << MappingOf(id).name;
  }
  // The tag's object form is read at index 1 of the alternatives; a generator that orders them
  // otherwise needs this index changed.
  EXPECT_EQ(KeysOf(defs["tag"]["oneOf"][1]["properties"]), MemberKeys(EMapping::kTag));
  // The properties of "constraints" are the names of the constraint kinds, not members of a
  // mapping, so they are compared with the layout table, order included.
  std::vector<std::string> kinds;
  for (const StConstraintLayout& kind : kConstraintLayouts) {
    kinds.emplace_back(kind.name);
  }
  EXPECT_EQ(KeysOf(defs["mesh"]["properties"]["constraints"]["properties"]), kinds);
}

// Each of a collision group's words reaches its own place in the tag: a member declared with
// another member's key would cross-wire them.
TEST(JsonMappingTest, EachMemberReachesTheFieldItNames) {
  Json document = Json::parse(qvrtest::DumpText(qvrtest::SampleFile()));
  Json& group = document["meshes"][0]["collisionGroups"][0];
  // Three different values, each one byte repeated four times: a swap of any two members shows,
  // whatever the byte order.
  group["wordAt12"] = 0x12121212u;
  group["wordAt48"] = 0x48484848u;
  group["wordAt60"] = 0x60606060u;
  Json& target = document["meshes"][0]["linkTarget"];
  target["weightsPerVertex"] = target["weightsPerVertex"];
  const qvrtest::Bytes file = qvrtest::BuildBytes(document.dump(2));
  std::vector<const qvrtest::WalkedTag*> tags;
  const qvrtest::WalkedTag root = qvrtest::WalkV2(file);
  qvrtest::Flatten(root, tags);
  bool found = false;
  for (const qvrtest::WalkedTag* tag : tags) {
    // Only the first tag of this type is looked at, since the words were set in the first group of
    // the first mesh; later groups keep their own.
    if (tag->type == kTagColVtx && !found) {
      found = true;
      EXPECT_EQ(tag->Word(layout::col_vtx::kWordAt12.offset), 0x12121212u);
      EXPECT_EQ(tag->Word(layout::col_vtx::kWordAt48.offset), 0x48484848u);
      EXPECT_EQ(tag->Word(layout::col_vtx::kWordAt60.offset), 0x60606060u);
    }
  }
  // Without this, a file holding no such tag would pass with none of the three words compared.
  EXPECT_TRUE(found);
  // And the dump reads them back where they were given.
  EXPECT_EQ(Json::parse(qvrtest::DumpText(file)), document);
}

// The keys each object of the dumps holds, by the mapping it belongs to.
void Collect(const Json& value, EMapping id, std::map<EMapping, std::set<std::string>>& seen) {
  // Ends the recursion: a text written as a plain string, a number or an array holds no keys, so
  // callers can pass any value without looking at its form first.
  if (!value.is_object()) {
    return;
  }
  for (const auto& [key, member] : value.items()) {
    // A key is noted before it is looked up. One that is not declared does no harm, as the corpus
    // test asks only for declared keys.
    seen[id].insert(key);
    const std::optional<std::size_t> index = MemberNamed(id, key);
    if (!index.has_value()) {
      continue;
    }
    const StMember& declared = MappingOf(id).members[*index];
    // An array gives its items; a null gives none, so a member without a value needs no test of
    // its own.
    const auto each = [&](EMapping inner) {
      for (const Json& item : member) {
        Collect(item, inner, seen);
      }
    };
    // The order of the branches matters: the tree and influences codecs are tried before the text
    // kinds, so a member with such a codec is walked by its codec even if its kind is one of
    // texts.
    if (declared.kind == EValueKind::kObject) {
      Collect(member, declared.object, seen);
    } else if (declared.kind == EValueKind::kObjects) {
      each(declared.object);
    } else if (declared.kind == EValueKind::kKinds) {
      // One level more than the others: the keys here are constraint kinds, and the declared
      // members are found in the value under each.
      for (const auto& [kind, constraint] : member.items()) {
        Collect(constraint, declared.object, seen);
      }
    } else if (declared.codec == ECodec::kTree) {
      each(EMapping::kTag);
    } else if (declared.codec == ECodec::kInfluences) {
      // A vertex given as a list of pairs is an array and is passed over; only one written as an
      // object adds keys to kRawVertex.
      each(EMapping::kRawVertex);
    } else if (declared.kind == EValueKind::kTexts) {
      each(EMapping::kBytesText);
    } else if (declared.kind == EValueKind::kText || declared.kind == EValueKind::kStringName) {
      // A text is either a string, which adds nothing, or an object such as {"bytes": ...}, whose
      // keys count for kBytesText.
      Collect(member, EMapping::kBytesText, seen);
    }
  }
}

TEST(JsonMappingTest, EveryMemberOfTheDeclarationAppearsInADumpOfTheCorpus) {
  // Gathers over all inputs together: a member has to appear in some dump, not in each.
  std::map<EMapping, std::set<std::string>> seen;
  for (const qvrtest::CorpusFile& input : qvrtest::PropertyInputs()) {
    try {
      Collect(Json::parse(qvrtest::DumpText(input.bytes)), EMapping::kDocument, seen);
    } catch (const std::exception&) {
      // A file that does not dump has no form to look at.
    }
  }
  // Version-2 files from elsewhere hold what the converter never writes (slots as they stand).
  for (const qvrtest::Bytes& mutated :
       qvrtest::Version2Mutations(qvrtest::Convert(qvrtest::SampleFile()).output)) {
    try {
      Collect(Json::parse(qvrtest::DumpText(mutated)), EMapping::kDocument, seen);
    } catch (const std::exception&) {
      // It does not read.
    }
  }
  for (const EMapping id : kAllMappings) {
    for (const std::string& key : MemberKeys(id)) {
      // For a mapping that no dump reached, seen[id] makes an empty set, so each of its members is
      // reported by name.
      EXPECT_TRUE(seen[id].count(key) != 0) << MappingOf(id).name << "." << key;
    }
  }
}


// ---- The documentation's member tables --------------------------------------------------------

// The rows of the first table after a heading of docs/json-format.md: its cells, the backquoted
// words of each cell apart.
std::vector<std::vector<std::vector<std::string>>> TableAfter(const std::string& heading) {
  std::ifstream in(std::string(QVR_SOURCE_DIR) + "/docs/json-format.md");
  // Indexed as row, then cell, then word: rows[r][0] holds the names in the first column.
  std::vector<std::vector<std::vector<std::string>>> rows;
  std::string line;
  bool under = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      if (under && !rows.empty()) {
        break;
      }
      // The whole line has to equal the heading, its # signs included. A heading of any level ends
      // the section before it.
      under = line == heading;
      continue;
    }
    // Text between the heading and its table is skipped; once a row has been taken, the first line
    // that is not a table's ends the search.
    if (!under || line.rfind("|", 0) != 0) {
      if (under && !rows.empty()) {
        break;
      }
      continue;
    }
    std::vector<std::vector<std::string>> cells;
    // Starts past the leading bar. "| a | b |" gives two cells: after the last bar the position
    // equals the line's length, so no empty third cell follows.
    std::size_t at = 1;
    while (at < line.size()) {
      const std::size_t end = line.find('|', at);
      const std::string cell = line.substr(at, end - at);
      std::vector<std::string> words;
      for (std::size_t open = cell.find('`'); open != std::string::npos;
           open = cell.find('`', open + 1)) {
        const std::size_t close = cell.find('`', open + 1);
        // A name the cell lists, not one its prose mentions: followed by a separator.
        const std::string next = cell.substr(close + 1, 2);
        // In "`a`, `b` of `c` " the words are a and c: a comma follows a, only the closing space
        // follows c, and " o" after b marks it as prose.
        if (next.empty() || next[0] == ':' || next[0] == ',' || next == " (" || next == " ") {
          words.push_back(cell.substr(open + 1, close - open - 1));
        }
        // Moves to the closing quote, so that the next search begins past it and does not take it
        // for an opening one.
        open = close;
      }
      // The plain words of a cell that lists tag types.
      if (words.empty()) {
        std::string word;
        // The added comma closes the last word, so " x, y " gives x and y. Blank pieces are
        // dropped. Column titles and the dashed line also come through here, which lets the test
        // below recognise them.
        for (const char c : cell + ",") {
          if (c == ',') {
            const auto first = word.find_first_not_of(' ');
            if (first != std::string::npos) {
              words.push_back(word.substr(first, word.find_last_not_of(' ') - first + 1));
            }
            word.clear();
          } else {
            word.push_back(c);
          }
        }
      }
      // A cell without words is kept too, so that the cells after it stay in their columns.
      cells.push_back(words);
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (!cells.empty() && !cells[0].empty() && cells[0][0].find("---") == std::string::npos &&
        cells[0][0] != "member" && cells[0][0] != "section" && cells[0][0] != "type") {
      rows.push_back(cells);
    }
  }
  return rows;
}

// Turns a mask with one bit for each tag type into names. The mask has 64 bits, and the table's
// size bounds the loop as well. A set is returned, so the order in which the page lists types does
// not matter.
std::set<std::string> TypeNames(std::uint64_t types) {
  std::set<std::string> names;
  for (std::uint32_t eType = 0; eType < 64 && eType < kTagTypes.size(); ++eType) {
    if ((types & TypeBit(eType)) != 0) {
      names.emplace(kTagTypes[eType].name);
    }
  }
  return names;
}

TEST(JsonMappingTest, TheDocumentationsMemberTablesAreTheDeclarations) {
  std::vector<std::string> documented;
  for (const auto& row : TableAfter("## The document")) {
    documented.push_back(row.at(0).at(0));
  }
  EXPECT_EQ(documented, MemberKeys(EMapping::kDocument));

  // The sections of a mesh, in order, each with the tag types that write it.
  documented.clear();
  for (const auto& row : TableAfter("## Meshes")) {
    // One row may name several sections that share their writers; each is checked against the
    // row's second cell.
    for (const std::string& section : row.at(0)) {
      documented.push_back(section);
      const auto index = MemberNamed(EMapping::kMesh, section);
      // ASSERT rather than EXPECT, because the index is dereferenced just below.
      ASSERT_TRUE(index.has_value()) << section;
      const std::set<std::string> writers(row.at(1).begin(), row.at(1).end());
      EXPECT_EQ(writers, TypeNames(MappingOf(EMapping::kMesh).members[*index].types)) << section;
    }
  }
  EXPECT_EQ(documented, MemberKeys(EMapping::kMesh));

  // Each tag type's own members.
  std::set<std::string> described;
  for (const auto& row : TableAfter("## The tree")) {
    const std::set<std::string> listed(row.at(1).begin(), row.at(1).end());
    for (const std::string& type : row.at(0)) {
      std::set<std::string> own;
      for (const StMember& member : MappingOf(EMapping::kTag).members) {
        // Only members tied to particular tag types count as a type's own; those that hold a tree
        // are left out, here and in the last loop.
        if (member.condition == ECondition::kTagIs && member.codec != ECodec::kTree &&
            TypeNames(member.types).count(type) != 0) {
          own.emplace(member.key);
          described.emplace(member.key);
        }
      }
      // The check is not an equality: a row must list all of its type's own members, and may list
      // others as long as the tag mapping declares them.
      for (const std::string& key : own) {
        EXPECT_TRUE(listed.count(key) != 0) << type << " lists no " << key;
      }
      for (const std::string& key : listed) {
        EXPECT_TRUE(MemberNamed(EMapping::kTag, key).has_value()) << type << ": " << key;
      }
    }
  }
  // Catches what the rows cannot show: a member whose tag types have no row at all.
  for (const StMember& member : MappingOf(EMapping::kTag).members) {
    if (member.condition == ECondition::kTagIs && member.codec != ECodec::kTree) {
      EXPECT_TRUE(described.count(std::string(member.key)) != 0) << member.key;
    }
  }
}


// The page shows, for a tag, the part of the JSON form it holds.
TEST(JsonMappingTest, ATagsPartOfTheFormIsWhatItsTypeWrites) {
  const qvrtest::Bytes file = qvrtest::Convert(qvrtest::SampleFile()).output;
  const auto source = CJsonSource::Open("in.qvr", FileImage(file.begin(), file.end()));
  const Json whole = Json::parse(qvrtest::DumpText(file));
  std::vector<const qvrtest::WalkedTag*> tags;
  const qvrtest::WalkedTag root = qvrtest::WalkV2(file);
  qvrtest::Flatten(root, tags);
  auto partAt = [&](std::uint32_t type) {
    for (const qvrtest::WalkedTag* tag : tags) {
      if (tag->type == type) {
        CJsonTextWriter writer(SIZE_MAX);
        EXPECT_TRUE(DescribeTagAt(*source, tag->offset, writer));
        return Json::parse(writer.Text());
      }
    }
    // ADD_FAILURE, as FAIL returns without a value and this lambda has to return a Json.
    ADD_FAILURE() << "no tag of type " << type;
    return Json();
  };
  // In a tag's part "meshes" is the one mesh itself, not a list as in the whole dump, so it is
  // indexed by key directly.
  const Json skin = partAt(kTagSkin)["meshes"];
  EXPECT_EQ(KeysOf(skin), (std::vector<std::string>{"vertexCount", "skin"}));
  EXPECT_EQ(skin["skin"], whole["meshes"][0]["skin"]);
  // Equality of the whole part: beside the strings it may hold no other member.
  EXPECT_EQ(partAt(kTagStrTbl), Json({{"strings", whole["strings"]}}));
  EXPECT_EQ(partAt(kTagCapsuleStandard)["tree"]["type"], "Capsule_Standard");
  CJsonTextWriter nowhere(SIZE_MAX);
  // An offset at which no tag starts is answered with false.
  EXPECT_FALSE(DescribeTagAt(*source, 3, nowhere));
}

}  // namespace
}  // namespace qvrjson
