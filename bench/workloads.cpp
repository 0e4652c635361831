/*
 * Builds the benchmark's input files in memory and picks their sizes. Small helpers each lay out
 * one tag's payload with Fields and wrap it with MakeTag; the workload builders put these tags
 * under a root and hand the tree to BuildFile. Helpers that need random values draw from one
 * CSequence passed by reference, so the order of their calls decides the bytes. BuildWorkload maps
 * a name to its builder, and Generate runs this program again to write the file, which is
 * GenerateMain's work. BatchFolder only plans: it returns names, workloads and scales, and builds
 * no file.
 */
#include "workloads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

namespace qvrbench {

using qvrtest::Bytes;
using qvrtest::Fields;
using qvrtest::MakeTag;
using qvrtest::Tag;

namespace {

// Strings: 0 "cape_obj", 1 "cape", 2 "Line", 3 "rope".
constexpr std::int32_t kObjectName = 0;
// These indices are positions in the list SkinHeavy gives to StrTbl, so reordering that list means
// changing them too.
constexpr std::int32_t kMeshName = 1;
constexpr std::int32_t kLineName = 3;

constexpr std::uint32_t kNodeTableSize = 512;
constexpr std::uint32_t kDistinctNodeNames = 300;  // so that names repeat in the table
constexpr std::uint32_t kSkinReferences = 256;
constexpr std::uint32_t kSkinSlots = 4;

// A fixed sequence of pseudo-random numbers, the same on every system.
class CSequence {
 public:
  // The splitmix64 steps: the state advances by a fixed odd constant, and a copy of it is mixed by
  // shifts and multiplications. The unsigned arithmetic wraps by definition, and the upper 32 bits
  // of the result are returned.
  std::uint32_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // A float in [-1, 1) with 24 significant bits.
  float Unit() { return static_cast<float>(Next() >> 8) / 8388608.0f - 1.0f; }

 private:
  // A new CSequence starts here, so each builder call replays the same numbers; adding or removing
  // a draw changes what later draws give.
  std::uint64_t state_ = 0x5EED;
};

std::vector<std::string> NodeNames() {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < kNodeTableSize; ++i) {
    // Entry 300 gets the name of entry 0 again, so 212 of the 300 names stand in the table twice.
    names.push_back("Armature|spine_chain_bone_" + std::to_string(i % kDistinctNodeNames));
  }
  return names;
}

Tag MeshTag(std::int32_t nameIndex, std::uint32_t vertices, std::vector<Tag> children) {
  return MakeTag(5, Fields().I32(nameIndex).U32(vertices).U32(0).U32(1).U32(0).Zeros(12),
                 std::move(children));
}

Tag AssignSubObj(std::int32_t objectName, std::int32_t meshName) {
  return MakeTag(6, Fields().I32(objectName).I32(meshName).Zeros(8));
}

Tag SimVertices(std::uint32_t count) {
  Fields fields;
  fields.U32(1).I32(kMeshName).U32(count).Zeros(8);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields.U32(0).I32(static_cast<std::int32_t>(i));
  }
  return MakeTag(8, fields);
}

// Vertex i has 1 + i % slots influences; the slots past its count are zero and skipped.
Tag Skin(std::uint32_t vertices, std::uint32_t references, std::uint32_t slots, CSequence& random) {
  // With any vertices at all, `references` and `slots` must be above zero, since both are divisors
  // below.
  Fields fields;
  fields.U32(references).U32(vertices).U32(slots).Zeros(8);
  for (std::uint32_t i = 0; i < vertices; ++i) {
    // The vertex index as x keeps these vectors distinct, whatever the random values are.
    fields.Vec4(static_cast<float>(i), random.Unit(), random.Unit(), 1.0f);
  }
  for (std::uint32_t i = 0; i < vertices; ++i) {
    fields.Vec4(random.Unit(), random.Unit(), random.Unit(), 0.0f);
  }
  for (std::uint32_t r = 0; r < references; ++r) {
    // Stepping by 3 through 512 nodes gives 256 different nodes, yet names still repeat: reference
    // 100 is node 300, which has the name of node 0.
    fields.I32(static_cast<std::int32_t>((r * 3) % kNodeTableSize));
  }
  for (std::uint32_t i = 0; i < vertices; ++i) {
    // With 4 slots and 256 references, vertex 5 has 1 + 5 % 4 = 2 influences, on references 35 and
    // 48, each with weight 0.5.
    const std::uint32_t used = 1 + i % slots;
    for (std::uint32_t k = 0; k < slots; ++k) {
      if (k < used) {
        fields.U16(static_cast<std::uint16_t>(used))
            .U16(static_cast<std::uint16_t>((i * 7 + k * 13) % references))
            .F32(1.0f / static_cast<float>(used));
      } else {
        // An unused slot takes the same 8 bytes as a used one (two 16-bit values and a float), so
        // every vertex has the same stride.
        fields.Zeros(8);
      }
    }
  }
  return MakeTag(21, fields);
}

// Every vector of the skin once, in shuffled order.
Tag SkinCalc(std::uint32_t vertices, CSequence& random) {
  std::vector<std::uint32_t> order(vertices);
  for (std::uint32_t i = 0; i < vertices; ++i) {
    order[i] = i;
  }
  // A Fisher-Yates shuffle from the end: each step swaps the last open place with one at or before
  // it, so no index is lost or doubled. With 0 or 1 vertices nothing is drawn.
  for (std::uint32_t i = vertices; i > 1; --i) {
    std::swap(order[i - 1], order[random.Next() % i]);
  }
  Fields fields;
  fields.U32(vertices);
  for (const std::uint32_t index : order) {
    fields.U32(index);
  }
  return MakeTag(10, fields);
}

Tag SkinPaste(std::uint32_t count) {
  Fields fields;
  fields.U32(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Odd numbers only: a count of 4 gives 1, 3, 5, 7.
    fields.U32(i * 2 + 1);
  }
  return MakeTag(11, fields);
}

Tag Forces(std::uint32_t count, CSequence& random) {
  Fields fields;
  fields.U32(count).F32(0.0f).F32(-9.8f).F32(0.0f).F32(1.0f).Zeros(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    fields.U32(i).F32(random.Unit());
  }
  return MakeTag(12, fields);
}

Tag StandardLinks(std::uint32_t count, std::uint32_t vertices, CSequence& random) {
  Fields fields;
  fields.U32(count).I32(7).Zeros(12);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The links form a ring: with 4 vertices, link 3 joins 3 to 0. A count above the number of
    // vertices goes round again, joining the same pairs with new random values.
    const std::uint32_t from = i % vertices;
    fields.U16(static_cast<std::uint16_t>(from))
        .U16(static_cast<std::uint16_t>((from + 1) % vertices));
    fields.F32(random.Unit()).F32(1.0f).F32(0.25f);
  }
  return MakeTag(13, fields);
}

// Groups of four simulation vertices, and weighted groups of four references to those groups.
Tag RcnGroups(std::uint32_t vertices, CSequence& random) {
  // Integer division drops the remainder: 10 vertices give 2 groups and 1 weighted group, and
  // vertices 8 and 9 belong to no group.
  const std::uint32_t groups = vertices / 4;
  const std::uint32_t weightGroups = vertices / 8;
  Fields fields;
  fields.U32(0).U32(groups).U32(weightGroups).Zeros(8);
  for (std::uint32_t g = 0; g < groups; ++g) {
    fields.U8(4);
  }
  // Pads the one-byte sizes to a multiple of four: 5 groups need 3 bytes more. The outer remainder
  // turns a padding of 4 into 0 when the count already fits.
  fields.Zeros((4 - groups % 4) % 4);
  for (std::uint32_t r = 0; r < groups * 4; ++r) {
    fields.I32(static_cast<std::int32_t>(r));
  }
  for (std::uint32_t g = 0; g < weightGroups; ++g) {
    fields.U8(4);
  }
  fields.Zeros((4 - weightGroups % 4) % 4);
  for (std::uint32_t w = 0; w < weightGroups * 4; ++w) {
    // A weighted group needs 8 vertices, which make at least 2 groups, so the divisor is not zero
    // here.
    fields.U32(random.Next() % groups).F32(0.25f);
  }
  return MakeTag(19, Fields().I32(1).I32(2).I32(3).I32(4), {MakeTag(20, fields)});
}

Tag LinkSources(std::uint32_t count) {
  Fields fields;
  fields.U32(count).Zeros(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The index is split into its low and high 16 bits: 65537 is written as 1 and 1.
    fields.U16(static_cast<std::uint16_t>(i)).U16(static_cast<std::uint16_t>(i >> 16));
    fields.I32(static_cast<std::int32_t>(i * 3));
  }
  return MakeTag(22, fields);
}

// Links half the mesh's vertices to its own link sources, two weights a vertex.
Tag LinkTarget(std::string_view sourceMesh, std::uint32_t sources, std::uint32_t targets,
               std::uint32_t vertices, CSequence& random) {
  constexpr std::uint32_t kWeights = 2;
  Fields fields;
  // The name field is filled up to a fixed width, so the name may have at most 127 characters; a
  // longer one would wrap the unsigned subtraction to a huge count.
  fields.Text(sourceMesh).Zeros(128 - sourceMesh.size() - 1);
  fields.U32(sources).U32(targets).U32(kWeights).Zeros(8);
  for (std::uint32_t i = 0; i < sources; ++i) {
    fields.I32(static_cast<std::int32_t>(i));
  }
  for (std::uint32_t i = 0; i < targets; ++i) {
    // With half as many targets as vertices, this picks each even vertex once: 10 vertices give 0,
    // 2, 4, 6, 8.
    fields.I32(static_cast<std::int32_t>((i * 2) % vertices));
  }
  for (std::uint32_t i = 0; i < targets; ++i) {
    for (std::uint32_t k = 0; k < kWeights; ++k) {
      // Neighbouring sources, wrapping at the end: with 5 sources, target 4 uses 4 and 0. The
      // weights are random in [-1, 1) and do not add up to 1.
      fields.U16(kWeights).U16(static_cast<std::uint16_t>((i + k) % sources)).F32(random.Unit());
    }
  }
  return MakeTag(17, fields);
}

// A line over `nodes` positioned nodes in runs of ten.
Tag Line(std::uint32_t nodes) {
  Fields assignment;
  assignment.U32(nodes);
  for (std::uint32_t i = 0; i < nodes; ++i) {
    // Narrow entries {x, y, z, node}; x is never zero, so the layout reads as narrow.
    assignment.F32(1.0f + static_cast<float>(i % 1000)).F32(0.5f).F32(0.0f);
    assignment.I32(static_cast<std::int32_t>(i % kNodeTableSize));
  }
  // Only full runs are defined: 25 nodes give runs 0 to 9 and 10 to 19, while nodes 20 to 24 are
  // positioned but in no run.
  const std::uint32_t lines = nodes / 10;
  Fields definition;
  definition.U32(lines);
  for (std::uint32_t k = 0; k < lines; ++k) {
    definition.U32(k).I32(static_cast<std::int32_t>(k * 10)).U32(k * 10 + 9);
  }
  return MakeTag(27, Fields().I32(kLineName).U32(nodes).U32(0).Zeros(4),
                 {MakeTag(28, definition), MakeTag(29, assignment)});
}

}  // namespace

Bytes SkinHeavy(std::uint32_t vertices) {
  CSequence random;
  // LinkSources and LinkTarget must both get this count, because the target refers to the sources
  // by index.
  const std::uint32_t linkSources = vertices / 2;
  std::vector<Tag> meshTags;
  meshTags.push_back(AssignSubObj(kObjectName, kMeshName));
  meshTags.push_back(SimVertices(vertices));
  // From here on the pushes that take `random` depend on their order: moving one changes the
  // values of the others.
  meshTags.push_back(Skin(vertices, kSkinReferences, kSkinSlots, random));
  meshTags.push_back(SkinCalc(vertices, random));
  meshTags.push_back(SkinPaste(vertices));
  meshTags.push_back(Forces(vertices, random));
  meshTags.push_back(StandardLinks(vertices + vertices / 2, vertices, random));
  meshTags.push_back(RcnGroups(vertices, random));
  meshTags.push_back(LinkSources(linkSources));
  meshTags.push_back(LinkTarget("cape", linkSources, vertices / 2, vertices, random));
  std::vector<Tag> rootTags;
  rootTags.push_back(qvrtest::NodeTbl(NodeNames()));
  rootTags.push_back(qvrtest::StrTbl({"cape_obj", "cape", "Line", "rope"}));
  rootTags.push_back(MeshTag(kMeshName, vertices, std::move(meshTags)));
  rootTags.push_back(Line(vertices / 20));
  return qvrtest::BuildFile(qvrtest::Root(std::move(rootTags)));
}

Bytes TagHeavy(std::uint32_t meshes) {
  constexpr std::uint32_t kVertices = 4;
  constexpr std::uint32_t kNames = 1000;
  CSequence random;
  std::vector<std::string> strings;
  for (std::uint32_t i = 0; i < kNames; ++i) {
    strings.push_back("mesh_" + std::to_string(i));
  }
  std::vector<Tag> rootTags;
  rootTags.push_back(qvrtest::NodeTbl(NodeNames()));
  rootTags.push_back(qvrtest::StrTbl(strings));
  for (std::uint32_t m = 0; m < meshes; ++m) {
    // Names start over after 1000 meshes, so mesh 1000 is "mesh_0" again and the string table
    // stays the same size at any scale.
    const auto name = static_cast<std::int32_t>(m % kNames);
    std::vector<Tag> tags;
    tags.push_back(AssignSubObj(name, name));
    tags.push_back(SimVertices(kVertices));
    tags.push_back(Skin(kVertices, 4, 2, random));
    tags.push_back(SkinCalc(kVertices, random));
    tags.push_back(SkinPaste(kVertices));
    tags.push_back(Forces(kVertices, random));
    tags.push_back(StandardLinks(kVertices, kVertices, random));
    rootTags.push_back(MeshTag(name, kVertices, std::move(tags)));
  }
  return qvrtest::BuildFile(qvrtest::Root(std::move(rootTags)));
}

Bytes MinimalTags(std::uint32_t tags) {
  // Types that describe a mesh, standing outside every mesh: read as headers alone and written
  // back as 12 bytes each, without a console line.
  constexpr std::uint32_t kTypes[] = {26, 12, 13, 21, 10, 11, 22};
  std::vector<Tag> rootTags;
  rootTags.reserve(tags);
  for (std::uint32_t i = 0; i < tags; ++i) {
    rootTags.push_back(MakeTag(kTypes[i % std::size(kTypes)]));
  }
  return qvrtest::BuildFile(qvrtest::Root(std::move(rootTags)));
}

Bytes UnknownTags(std::uint32_t tags) {
  // Types without a layout, each written as its bare header with a line on standard error.
  constexpr std::uint32_t kTypes[] = {15, 30, 34, 35, 40, 57, 60, 63, 100, 4096};
  std::vector<Tag> rootTags;
  rootTags.reserve(tags);
  for (std::uint32_t i = 0; i < tags; ++i) {
    // The types are taken in turn, so tag 10 has type 15 again.
    rootTags.push_back(MakeTag(kTypes[i % std::size(kTypes)]));
  }
  return qvrtest::BuildFile(qvrtest::Root(std::move(rootTags)));
}

std::vector<StBatchEntry> BatchFolder(std::uint32_t count, std::uint64_t smallestBytes,
                                      std::uint64_t largestBytes) {
  // What a unit of each workload's scale takes in the file, and what the file takes at scale 0
  // (its tables), near enough for sizes spread over three orders of magnitude.
  constexpr double kMeshBytes = 625;
  constexpr double kMeshTableBytes = 57'000;
  constexpr double kVertexBytes = 137;
  constexpr double kSkinTableBytes = 27'000;
  constexpr double kTagBytes = 12;
  CSequence random;
  std::vector<StBatchEntry> entries;
  // Equal steps in the logarithm are equal ratios in size. `smallestBytes` must be above zero, as
  // it is a divisor here.
  const double span = std::log(static_cast<double>(largestBytes) / smallestBytes);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A single file gets the largest size, which also avoids dividing 0 by 0.
    const double fraction = count == 1 ? 1.0 : static_cast<double>(i) / (count - 1);
    // Four files from 1,000 to 1,000,000 bytes come out near 1,000, 10,000, 100,000 and 1,000,000.
    // The last is tag-heavy with scale (1,000,000 - 57,000) / 625, cut to 1508.
    const double bytes = static_cast<double>(smallestBytes) * std::exp(span * fraction);
    StBatchEntry entry;
    // The lower limit of 1 keeps a size below one unit from giving an empty file, and a negative
    // difference from reaching the unsigned cast.
    auto scaleOf = [&](double unitBytes, double fixedBytes) {
      return static_cast<std::uint32_t>(std::max(1.0, (bytes - fixedBytes) / unitBytes));
    };
    // Below 114,000 bytes the fixed tables would take up much of a mesh file, so only bare tags
    // are used there.
    if (bytes < 2 * kMeshTableBytes) {
      entry.workload = i % 2 == 0 ? "minimal-tags" : "unknown-tags";
      entry.scale = scaleOf(kTagBytes, 0);
    } else if (i % 3 == 0) {
      entry.workload = "tag-heavy";
      entry.scale = scaleOf(kMeshBytes, kMeshTableBytes);
    } else if (i % 3 == 1) {
      entry.workload = "skin-heavy";
      entry.scale = scaleOf(kVertexBytes, kSkinTableBytes);
    } else {
      entry.workload = "minimal-tags";
      entry.scale = scaleOf(kTagBytes, 0);
    }
    entries.push_back(std::move(entry));
  }
  // Sizes in no order, as a folder's names would give them.
  for (std::uint32_t i = count; i > 1; --i) {
    std::swap(entries[i - 1], entries[random.Next() % i]);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    char name[32];
    // Names are given after the shuffle, so they run in order while the sizes do not. From 1000
    // files on, the number simply grows to four digits.
    std::snprintf(name, sizeof name, "f%03u.qvr", i);
    entries[i].name = name;
  }
  return entries;
}

// For an unknown name `file` is left as it was.
bool BuildWorkload(std::string_view name, std::uint32_t scale, Bytes& file) {
  if (name == "skin-heavy") {
    file = SkinHeavy(scale);
  } else if (name == "tag-heavy") {
    file = TagHeavy(scale);
  } else if (name == "minimal-tags") {
    file = MinimalTags(scale);
  } else if (name == "unknown-tags") {
    file = UnknownTags(scale);
  } else {
    return false;
  }
  return true;
}

void Generate(const std::string& workload, std::uint32_t scale, const std::string& path) {
  // The order must match what GenerateMain reads: the workload as argv[2], the scale as argv[3]
  // and the path as argv[4].
  Run(StCommand{
      {SelfPath(), "--generate", workload, std::to_string(scale), path}, "/dev/null", ""});
}

int GenerateMain(int argc, char** argv) {
  if (argc != 5) {
    Fail("usage: " + std::string(argv[0]) + " --generate WORKLOAD SCALE PATH");
  }
  qvrtest::Bytes file;
  // A scale that is not a number is read as 0 by strtoul, not reported.
  if (!BuildWorkload(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                     file)) {
    Fail(std::string("unknown workload ") + argv[2]);
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing before the test flushes buffered bytes, so a write that fails only then is caught too,
  // as is a failed open.
  out.close();
  if (!out) {
    Fail(std::string("cannot write ") + argv[4]);
  }
  return 0;
}

}  // namespace qvrbench
