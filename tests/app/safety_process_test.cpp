// The executable on hostile input and under faults: small files that ask for huge amounts of
// memory run under a virtual memory limit, hundreds of mutated files run in one batch, and an
// output that hits the file size limit mid-write. Every run must end in order: no signal, no
// hang, one outcome line per file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "format/tag_types.h"
#include "support/bounded_child.h"
#include "support/convert.h"
#include "support/fixtures.h"
#include "support/scratch.h"
#include "support/v2_walker.h"
#include "writer/document_encoding.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qvrtest {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;

constexpr const char* kSaved = "\n{QVR Conv} File reformat saved to '";
constexpr const char* kFailed = "\n{QVR Conv} Failed to read QVR contents.";
constexpr const char* kAlreadyFormatted = "\n{QVR Conv} File is already formatted.\n";
constexpr const char* kCannotAccess = "\t{QVR Log} Cannot access QVR file";

struct RunResult {
  int status = -1;  // the exit status; 128 + the signal for a process that died from one
  std::string out;
  std::string err;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

class SafetyProcessTest : public CScratchTest {
 protected:
  // Runs the converter with a shell's limits: `memoryKiB` of address space (0: none) and
  // `fileBlocks` of 1 KiB for any file it writes (0: none), a minute at most, no input.
  RunResult RunConverter(const fs::path& executable, const std::string& arguments,
                         std::size_t memoryKiB, std::size_t fileBlocks = 0) {
    std::string limits;
    if (memoryKiB != 0) {
      limits += "ulimit -v " + std::to_string(memoryKiB) + " && ";
    }
    if (fileBlocks != 0) {
      // As a user's shell sets it: the program itself makes the write fail rather than die.
      limits += "ulimit -f " + std::to_string(fileBlocks) + " && ";
    }
    const fs::path out = base_ / "stdout.txt";
    const fs::path err = base_ / "stderr.txt";
    // Under the sanitizers, which cannot run under a small limit, a huge request fails at once.
    const std::string command =
        "cd '" + base_.string() +
        "' && export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512 && " +
        limits + "exec timeout -s KILL 60 '" + executable.string() + "' " + arguments + " >'" +
        out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    RunResult run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = ReadFileText(out);
    run.err = ReadFileText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // The address space a conversion that fails may use: a fixed allowance and a few times the
  // input, nowhere near what the counts in these files ask for.
  static std::size_t MemoryLimitKiB(const Bytes& input) {
    return 64 * 1024 + 4 * input.size() / 1024;
  }
};

// ---- Memory in proportion to the work ----------------------------------------------------------

struct HostileCase {
  const char* name;
  Bytes file;
  const char* outcome;  // the line the run must end with
  // Large files are built when their test runs, not when every test process registers them.
  Bytes (*build)() = nullptr;
  Bytes File() const { return build != nullptr ? build() : file; }
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
  *out << hostile.name;
}

const std::vector<std::string> kStrings = {"cape", "body", "Line", "line"};
const std::vector<std::string> kNodes = {"root", "spine", "arm"};

Tag Mesh(std::vector<Tag> children, std::uint32_t vertexCount = 4) {
  return SimMesh({.vertexCount = vertexCount},
                 {AssignSubObj(1, 0), Collection(std::move(children))});
}

// The committed regression inputs, two of them much larger here than in the replay.
std::vector<HostileCase> HostileCases() {
  auto committed = [](const char* name, const char* outcome) {
    return HostileCase{name, RegressionFile(name), outcome};
  };
  return {
      committed("LineDefCount", kFailed),
      committed("AssignNodeCount", kFailed),
      committed("SkinVertexCount", kFailed),
      committed("SkinNodeCount", kFailed),
      committed("SkinSlotCount", kFailed),
      // A version-2 file: whatever its link target does, it is left alone.
      committed("Version2LinkTargetOfAHugeMesh", kAlreadyFormatted),
      committed("StrTblChildSmallerThanItsHeader", kFailed),
      committed("NodeTblChildSmallerThanItsHeader", kFailed),
      committed("ColIDTblChildSmallerThanItsHeader", kFailed),
      {"StringTablesRebuiltBeyondAnyOutput",
       {},
       kFailed,
       [] { return StringTableFanOut(16384, 32768); }},
      {"DeepNesting", {}, kFailed, [] { return DeepNestingFile(100000); }},
      committed("ContainerThatIsItsOwnChild", kFailed),
  };
}

class HostileInputTest : public SafetyProcessTest,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, EndsInOrderWithinTheMemoryLimit) {
  if (kUnderAsan) {
    GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address space limit";
  }
  const HostileCase& hostile = GetParam();
  const Bytes hostileFile = hostile.File();
  const fs::path input = base_ / "hostile.qvr";
  WriteFileBytes(input, hostileFile);
  const RunResult run =
      RunConverter(QVR_CONVERTER_PATH, "'" + input.string() + "'", MemoryLimitKiB(hostileFile));
  EXPECT_EQ(run.status, hostile.outcome == kFailed ? 1 : 0);
  EXPECT_TRUE(run.out.ends_with(std::string(hostile.outcome) + "\n\nAll operations complete.\n"))
      << run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0);
  EXPECT_FALSE(fs::exists(base_ / "hostile_reformat.qvr"));
}

INSTANTIATE_TEST_SUITE_P(Files, HostileInputTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Many meshes of a version-2 file, each with a link target that sizes the mesh's empty skin to
// its vertex count: a few bytes each, asking for a megabyte each.
Bytes LinkTargetsOfManyMeshes(std::size_t meshes) {
  std::vector<Tag> children = {NodeTbl(kNodes), StrTbl(kStrings)};
  for (std::size_t i = 0; i < meshes; ++i) {
    children.push_back(Mesh({SimLinkTarV2(0, {})}, 1u << 16));
  }
  return BuildFile(Root(std::move(children)));
}

// A node, or a string, with a long name that many small entries refer to: each entry that
// copied the name would take its length again.
const std::string kLongName(256 * 1024, 'n');

Bytes LineNodesOfALongName(std::uint32_t entries) {
  const std::vector<NarrowNode> assignments(entries, NarrowNode{0, 0, 0, 0});
  std::vector<LineEntry> definitions;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const auto node = static_cast<std::int32_t>(i);
    definitions.push_back({i, node, node});
  }
  return BuildFile(Root({NodeTbl({kLongName}), StrTbl(kStrings),
                         SimLine({.nameIndex = 3, .vertexCount = 3},
                                 {AssignNodeNarrow(assignments), LineDef(definitions)})}));
}

Bytes CapsulesOfALongName(std::size_t capsules) {
  std::vector<Tag> pack;
  for (std::size_t i = 0; i < capsules; ++i) {
    pack.push_back(Capsule({}));
  }
  return BuildFile(
      Root({NodeTbl({kLongName}), StrTbl({kLongName}), Cols({ColPack(std::move(pack))}).Pad(16)}));
}

// Top-level meshes without a sub-object assignment: both their names are string 0.
Bytes MeshesOfALongName(std::size_t meshes) {
  std::vector<Tag> children = {StrTbl({kLongName})};
  for (std::size_t i = 0; i < meshes; ++i) {
    children.push_back(SimMesh({.vertexCount = 0}));
  }
  return BuildFile(Root(std::move(children)));
}

// Files are built when their test runs: every test process registers all cases, and under the
// sanitizers building these large files for each of them costs seconds.
struct MemoryCase {
  const char* name;
  Bytes (*build)();
  std::uint64_t maxOutputBytes;
  BoundedEnd end;
  std::uint64_t outputBytes = 0;  // the output a file that converts is allowed to take
};

void PrintTo(const MemoryCase& memory, std::ostream* out) {
  *out << memory.name;
}

class MemoryBoundTest : public ::testing::TestWithParam<MemoryCase> {};

// Under an address space limit of 64 MiB and four times input and output beyond what the child
// holds, each file ends as it should, and none of them by running out of memory.
TEST_P(MemoryBoundTest, EndsAsItShouldWithinTheBound) {
  if (kUnderAsan) {
    GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address space limit";
  }
  const MemoryCase& memory = GetParam();
  const Bytes file = memory.build();
  const std::uint64_t allowance = (64u << 20) + 4 * (file.size() + memory.outputBytes);
  EXPECT_EQ(
      ConvertInBoundedChild(file, StLimits{.maxOutputBytes = memory.maxOutputBytes}, allowance, 60),
      memory.end);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MemoryBoundTest,
    ::testing::Values(
        // 96 KiB asking for 128 MiB of String tags, with an output limit of 1 MiB.
        MemoryCase{"RebuiltTablesBeyondTheOutputLimit",
                   [] { return StringTableFanOut(1024, 4096); }, 1u << 20, BoundedEnd::kFailed},
        // 48 KiB whose 2048 string tables each repeat 1024 Strings: 64 MiB of output that is
        // written, within four times input and output.
        MemoryCase{"RebuiltTablesWithinTheOutputLimit",
                   [] { return StringTableFanOut(1024, 2048); }, 0xFFFFFFFFu,
                   BoundedEnd::kConverted, 64u << 20},
        // 264 KiB of a version-2 file asking for 2 GiB of zero vectors: its decoding stops.
        MemoryCase{"LinkTargetsSizingManySkins", [] { return LinkTargetsOfManyMeshes(2048); },
                   0xFFFFFFFFu, BoundedEnd::kUndecodableVersion2},
        // Half a megabyte of line nodes and lines over one node of a 256 KiB name.
        MemoryCase{"LineNodesOfALongName", [] { return LineNodesOfALongName(8192); }, 0xFFFFFFFFu,
                   BoundedEnd::kConverted, 1u << 20},
        // A quarter of a megabyte of capsules joined to, and named by, 256 KiB names.
        MemoryCase{"CapsulesOfALongName", [] { return CapsulesOfALongName(4096); }, 0xFFFFFFFFu,
                   BoundedEnd::kConverted, 1u << 20},
        // 150 KiB of meshes named by one 256 KiB string.
        MemoryCase{"MeshesOfALongName", [] { return MeshesOfALongName(4096); }, 0xFFFFFFFFu,
                   BoundedEnd::kConverted, 1u << 20}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- Mutated files ---------------------------------------------------------------------------

struct TagAt {
  std::size_t offset;
  bool container;
};

void CollectTags(const StTag& tag, std::vector<TagAt>& tags) {
  for (const StTag& child : tag.Children()) {
    tags.push_back(
        TagAt{static_cast<std::size_t>(child.FilePosition()), IsContainerType(child.eType)});
    CollectTags(child, tags);
  }
}

// Every tag of the file truncated at each of its header words, its sizes set to 0 and huge, and
// the count words of its first payload words set to 0 and 0xFFFFFFFF.
std::vector<Bytes> Mutations(const Bytes& file) {
  std::vector<TagAt> tags = {TagAt{0, true}};
  CollectTags(LoadDocument(file)->root(), tags);
  std::vector<Bytes> mutated;
  for (const TagAt& tag : tags) {
    for (std::size_t cut : {0, 4, 8, 12}) {
      if (tag.offset + cut > 0) {
        mutated.emplace_back(file.begin(),
                             file.begin() + static_cast<std::ptrdiff_t>(tag.offset + cut));
      }
    }
    for (std::uint32_t value : {0u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
      mutated.push_back(WithWord(file, tag.offset + 4, value));
      mutated.push_back(WithWord(file, tag.offset + 8, value));
    }
    for (std::size_t word : {12, 16, 20}) {
      if (tag.container && word != 12) {
        continue;  // a container's counts lie in its header
      }
      for (std::uint32_t value : {0u, 0xFFFFFFFFu}) {
        mutated.push_back(WithWord(file, tag.offset + word, value));
      }
    }
  }
  return mutated;
}

TEST_F(SafetyProcessTest, MutatedFilesEachEndWithOneOutcomeLine) {
  const fs::path tool = base_ / "tool";
  fs::create_directories(tool);
  const fs::path executable = tool / "qvrconv";
  fs::copy_file(QVR_CONVERTER_PATH, executable);

  std::size_t files = 0;
  std::size_t largest = 0;
  for (const Bytes& base :
       {EverythingFile(), BuildFile(Root({NodeTbl(kNodes), StrTbl(kStrings)}))}) {
    for (const Bytes& mutated : Mutations(base)) {
      WriteFileBytes(tool / ("m" + std::to_string(files++) + ".qvr"), mutated);
      largest = std::max(largest, mutated.size());
    }
  }
  ASSERT_GT(files, 300u);

  // All of them in one batch run: a file that crashed the converter would end the batch.
  const RunResult run =
      RunConverter(executable, "", kUnderAsan ? 0 : MemoryLimitKiB(Bytes(largest)));
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
  ASSERT_TRUE(run.out.ends_with("\n\nAll operations complete.\n"));
  const std::string marker = "\n\n{QVR Conv} Processing file (";
  EXPECT_EQ(Count(run.out, marker), files);
  std::size_t at = run.out.find(marker);
  for (std::size_t i = 0; i < files && at != std::string::npos; ++i) {
    const std::size_t next = run.out.find(marker, at + 1);
    const std::string section =
        run.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const std::size_t outcomes = Count(section, kSaved) + Count(section, kFailed) +
                                 Count(section, kAlreadyFormatted) + Count(section, kCannotAccess);
    EXPECT_EQ(outcomes, 1u) << section.substr(0, 300);
    at = next;
  }
}

#ifdef QVR_TOOL_PATH
// The peak resident memory of a command, run by a child of its own so that no other child of
// this process counts; none when it fails.
std::optional<std::uint64_t> PeakBytesOf(const std::string& command) {
  int channel[2];
  if (::pipe(channel) != 0) {
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const int status = std::system(command.c_str());
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const std::int64_t peak = status == 0 ? std::int64_t{usage.ru_maxrss} * 1024 : -1;
    const bool told = ::write(channel[1], &peak, sizeof peak) == sizeof peak;
    ::_exit(told ? 0 : 1);
  }
  ::close(channel[1]);
  std::int64_t peak = -1;
  const bool heard = child > 0 && ::read(channel[0], &peak, sizeof peak) == sizeof peak;
  ::close(channel[0]);
  if (child > 0) {
    ::waitpid(child, nullptr, 0);
  }
  return heard && peak >= 0 ? std::optional<std::uint64_t>(peak) : std::nullopt;
}

// qvr check and qvr convert without -v show none of a file's warnings, and keep none: a file of
// a million tags of unknown types makes 75 MiB of them, six times the file.
TEST_F(SafetyProcessTest, WarningsNobodyAsksForAreNotKept) {
  if (kUnderAsan) {
    GTEST_SKIP() << "the sanitizers' own memory would be measured with the tool's";
  }
  constexpr std::uint32_t kUnknownTypes[] = {15, 30, 34, 100, 4096};
  std::vector<Tag> tags;
  for (std::uint32_t i = 0; i < 1'000'000; ++i) {
    tags.push_back(MakeTag(kUnknownTypes[i % std::size(kUnknownTypes)]));
  }
  const Bytes file = BuildFile(Root(std::move(tags)));
  WriteFileBytes(base_ / "warnings.qvr", file);
  const std::uint64_t bound = 2 * file.size() + (32u << 20);
  for (const char* command : {"check", "convert -n", "convert -o out"}) {
    const std::optional<std::uint64_t> peak =
        PeakBytesOf("cd '" + base_.string() + "' && '" + QVR_TOOL_PATH + "' " + command +
                    " warnings.qvr >/dev/null 2>&1 </dev/null");
    ASSERT_TRUE(peak.has_value()) << command;
    EXPECT_LT(*peak, bound) << command << ": " << (*peak >> 20) << " MiB for a file of "
                            << (file.size() >> 20) << " MiB";
  }
}
#endif

// ---- Output faults -----------------------------------------------------------------------------

TEST_F(SafetyProcessTest, AnOutputBeyondTheFileSizeLimitFailsAndLeavesTheOldOne) {
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    texts.push_back("string number " + std::to_string(i));
  }
  const fs::path input = base_ / "big.qvr";
  const fs::path output = base_ / "big_reformat.qvr";
  WriteFileBytes(input, BuildFile(Root({StrTbl(texts)})));
  WriteFileBytes(output, Bytes(100, 0xEE));

  const RunResult run = RunConverter(QVR_CONVERTER_PATH, "big.qvr", 0, 4);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.ends_with(std::string(kCannotAccess) + "\n\nAll operations complete.\n"))
      << run.out;
  // The system's reason, after the writer's line.
  EXPECT_EQ(run.err, "\n{QVR Conv} big.qvr: cannot write big_reformat.qvr: File too large\n");
  EXPECT_EQ(ReadFileText(output), std::string(100, '\xEE'));
  EXPECT_EQ(NamesIn(base_), (std::vector<std::string>{"big.qvr", "big_reformat.qvr"}));

#ifdef QVR_TOOL_PATH
  const RunResult tool = RunConverter(QVR_TOOL_PATH, "convert big.qvr", 0, 4);
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out,
            "failed: big.qvr: cannot write big_reformat.qvr: File too large\n"
            "0 converted, 0 already version 2, 1 failed\n");
  EXPECT_EQ(ReadFileText(output), std::string(100, '\xEE'));
  EXPECT_EQ(NamesIn(base_), (std::vector<std::string>{"big.qvr", "big_reformat.qvr"}));
#endif
}

#ifdef QVR_TOOL_PATH
TEST_F(SafetyProcessTest, AFullDiskGivesTheSystemsReason) {
  // A small file system of its own, where the root may mount one; elsewhere there is none.
  const fs::path full = base_ / "full";
  fs::create_directory(full);
  if (std::system(
          ("mount -t tmpfs -o size=64k qvrtest '" + full.string() + "' 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  std::vector<std::string> texts(64, std::string(4000, 's'));
  WriteFileBytes(base_ / "big.qvr", BuildFile(Root({StrTbl(texts)})));
  const RunResult run = RunConverter(QVR_TOOL_PATH, "convert big.qvr -o full", 0);
  const std::vector<std::string> left = NamesIn(full);
  std::system(("umount '" + full.string() + "'").c_str());
  EXPECT_EQ(run.out,
            "failed: big.qvr: cannot write full/big_reformat.qvr: No space left on device\n"
            "0 converted, 0 already version 2, 1 failed\n");
  EXPECT_EQ(left, std::vector<std::string>{});
}
#endif

#endif  // _WIN32

}  // namespace
}  // namespace qvrtest
