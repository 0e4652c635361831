// qvrconv.exe as Windows users run it: names in any script, folders deeper than 260 characters,
// links at the output path, and the file properties Explorer shows.

#include <gtest/gtest.h>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/convert.h"
#include "support/sample_file.h"
#include "support/tag_builder.h"

namespace qvrtest {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// std::filesystem's recursive removal lists folders in a way that fails past 260 characters.
void RemoveTree(const fs::path& path) {
  const std::wstring root = L"\\\\?\\" + fs::absolute(path).native();
  const DWORD attributes = ::GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(root.c_str());
    return;
  }
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW((root + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") {
        RemoveTree(path / data.cFileName);
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(root.c_str());
}

// The build names the programs by their Linux paths; Wine shows the Linux root as drive Z:.
fs::path ProgramPath(std::string path) {
  if (path.starts_with('/')) {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return fs::path(path);
}

fs::path ConverterPath() {
  return ProgramPath(QVR_CONVERTER_PATH);
}

// Under Wine, the Unix path of a Windows path; empty on Windows itself.
std::string UnixPath(const fs::path& path) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const FARPROC found =
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) {
    return std::string();
  }
  char* name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(found))(path.c_str());
  const std::string unixPath = name != nullptr ? name : "";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return unixPath;
}

// Wine makes no symbolic link of its own (CreateSymbolicLinkW reports success and makes
// nothing), but it runs Unix programs, and the links they make behave as links do.
bool MakeSymbolicLink(const fs::path& target, const fs::path& link) {
  const std::string unixTarget = UnixPath(target);
  if (unixTarget.empty()) {
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  }
  std::wstring command =
      L"/bin/ln -s " + fs::path(unixTarget).native() + L" " + fs::path(UnixPath(link)).native();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The handle of a Unix process is signalled as it starts, not as it ends: wait for the link.
  for (int i = 0; i < 1000 && !fs::exists(link); ++i) {
    ::Sleep(10);
  }
  return fs::exists(link);
}

struct RunResult {
  DWORD status = 0xFFFFFFFF;
  std::string out;  // up to the closing line, '\n' for CR LF
};

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// CreateProcessW with the standard handles inherited; false with the system's error. Under Wine
// on a loaded machine a start now and then fails with an internal error (ERROR_INTERNAL_ERROR):
// it is tried again.
bool Start(const wchar_t* application, std::wstring& commandLine, DWORD flags,
           const wchar_t* directory, STARTUPINFOW& startup, PROCESS_INFORMATION& process,
           DWORD& error) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                         directory, &startup, &process) != 0) {
      error = 0;
      return true;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) {
      break;
    }
  }
  return false;
}

// Starts the program with a wide command line and no input, as Explorer would, from a working
// directory that is not the program's; `flags` as CreateProcessW takes them.
RunResult RunProgram(const fs::path& executable, const std::wstring& arguments,
                     const fs::path& workingDirectory, const fs::path& scratch, DWORD flags = 0) {
  std::wstring commandLine = L"\"" + executable.native() + L"\"" + arguments;
  const fs::path outPath = scratch / "stdout.txt";
  HANDLE input = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE output = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  RunResult result;
  // Wine starts no program named by a path longer than 260 characters, but does start one
  // named relative to the current directory, however long that is.
  const fs::path saved = fs::current_path();
  ::SetCurrentDirectoryW(executable.parent_path().c_str());
  DWORD error = 0;
  const bool started = Start(executable.filename().c_str(), commandLine, flags,
                             workingDirectory.c_str(), startup, process, error);
  ::SetCurrentDirectoryW(saved.c_str());
  if (started) {
    ::WaitForSingleObject(process.hProcess, 120000);
    ::GetExitCodeProcess(process.hProcess, &result.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  } else {
    result.out = "the program did not start: error " + std::to_string(error);
  }
  ::CloseHandle(input);
  ::CloseHandle(output);
  const Bytes raw = result.out.empty() ? ReadBytes(outPath) : Bytes();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) {
      result.out += static_cast<char>(raw[i]);
    }
  }
  // The system's pause prints its prompt after the closing line.
  const std::string closing = "All operations complete.\n";
  const std::size_t at = result.out.rfind(closing);
  if (at != std::string::npos) {
    result.out.resize(at + closing.size());
  }
  return result;
}

Bytes GoodFile() {
  return BuildFile(Root({StrTbl({"a"})}));
}

class WindowsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::temp_directory_path() / ("qvrconv-" + std::string(info->name()) + "-" +
                                         std::to_string(::GetCurrentProcessId()));
    RemoveTree(base_);
    fs::create_directories(base_ / "elsewhere");
    base_ = fs::absolute(base_);
  }
  void TearDown() override { RemoveTree(base_); }

  fs::path base_;
  const Bytes expectedOutput_ = Convert(GoodFile()).output;
};

// Names in Cyrillic, CJK, accented Latin and with spaces, beside the program in a folder named
// in Cyrillic whose path is longer than 260 characters; the parent's cloth file is not its.
TEST_F(WindowsProcessTest, BatchReachesEveryNameInADeepFolder) {
  fs::path folder = base_;
  for (int i = 0; i < 5; ++i) {
    folder /= std::string(50, static_cast<char>('a' + i));
  }
  const fs::path parent = folder;
  folder /= L"\u041c\u043e\u0434\u044b";  // Моды
  fs::create_directories(folder);
  ASSERT_GT(folder.native().size(), 260u);
  WriteBytes(parent / "parent.qvr", GoodFile());
  const fs::path executable = folder / "qvrconv.exe";
  fs::copy_file(ConverterPath(), executable);

  const std::vector<std::pair<std::wstring, std::wstring>> names = {
      {L"\u043f\u043b\u0430\u0449.qvr", L"\u043f\u043b\u0430\u0449_reformat.qvr"},  // плащ
      {L"\u62ab\u98ce.qvr", L"\u62ab\u98ce_reformat.qvr"},                          // 披风
      {L"Umhang gr\u00fcn.qvr", L"Umhang gr\u00fcn_reformat.qvr"},
      {L"cape with spaces.qvr", L"cape with spaces_reformat.qvr"},
  };
  for (const auto& [input, output] : names) {
    WriteBytes(folder / input, GoodFile());
  }
  // Windows lets a name hold an unpaired surrogate; Wine refuses to make one.
  const fs::path unpaired = folder / L"bad\xD800.qvr";
  HANDLE created = ::CreateFileW(unpaired.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool withUnpaired = created != INVALID_HANDLE_VALUE;
  if (withUnpaired) {
    ::CloseHandle(created);
  }
  const std::size_t count = names.size() + (withUnpaired ? 1 : 0);

  const RunResult run = RunProgram(executable, L"", base_ / "elsewhere", base_);
  ASSERT_EQ(run.status, withUnpaired ? 1u : 0u) << run.out;
  EXPECT_NE(run.out.find("Processing file (" + std::to_string(count) + "/" + std::to_string(count) +
                         "):\n"),
            std::string::npos)
      << run.out;
  for (const auto& [input, output] : names) {
    EXPECT_EQ(ReadBytes(folder / input), GoodFile()) << Utf8(input);
    EXPECT_EQ(ReadBytes(folder / output), expectedOutput_) << Utf8(output);
    EXPECT_NE(run.out.find("\t{QVR Log} Opening File: " + Utf8(folder / input) + "\n"),
              std::string::npos)
        << Utf8(input) << "\n"
        << run.out;
    EXPECT_NE(
        run.out.find("\n{QVR Conv} File reformat saved to '" + Utf8(folder / output) + "\n'\n"),
        std::string::npos)
        << Utf8(output);
  }
  if (withUnpaired) {
    EXPECT_NE(run.out.find("\n{QVR Conv} Skipped '" + Utf8(folder) +
                           "\\bad\xef\xbf\xbd.qvr': its name cannot be handled.\n"),
              std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run.out.find("Failed"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(parent / "parent_reformat.qvr"));
}

TEST_F(WindowsProcessTest, OneArgumentNamedInCyrillic) {
  const fs::path executable = base_ / "qvrconv.exe";
  fs::copy_file(ConverterPath(), executable);
  const fs::path input = base_ / "elsewhere" / L"\u043f\u043b\u0430\u0449 1.qvr";
  const fs::path output = base_ / "elsewhere" / L"\u043f\u043b\u0430\u0449 1_reformat.qvr";
  WriteBytes(input, GoodFile());
  const RunResult run = RunProgram(executable, L" \"" + input.native() + L"\"", base_, base_);
  EXPECT_EQ(run.status, 0u) << run.out;
  EXPECT_TRUE(run.out.starts_with(
      "\n{QVR Conv} Processing Input...\n\t{QVR Log} Opening File: " + Utf8(input) + "\n"))
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\n{QVR Conv} File reformat saved to '" + Utf8(output) +
                                "\n'\n\nAll operations complete.\n"))
      << run.out;
  EXPECT_EQ(ReadBytes(output), expectedOutput_);
}

// An argument can hold an unpaired surrogate even where no file name can. What can be shown of
// it names another file, which must be left alone.
TEST_F(WindowsProcessTest, AnArgumentWithoutAUtf8FormIsSkipped) {
  const fs::path executable = base_ / "qvrconv.exe";
  fs::copy_file(ConverterPath(), executable);
  const fs::path lookalike = base_ / "elsewhere" / L"bad\uFFFD.qvr";
  WriteBytes(lookalike, GoodFile());
  const RunResult run = RunProgram(executable, L" bad\xD800.qvr", base_ / "elsewhere", base_);
  EXPECT_EQ(run.status, 1u) << run.out;
  EXPECT_EQ(
      run.out,
      "\n{QVR Conv} Processing Input...\n\n{QVR Conv} Skipped 'bad\xef\xbf\xbd.qvr': its name "
      "cannot be handled.\n\n\nAll operations complete.\n");
  EXPECT_FALSE(fs::exists(base_ / "elsewhere" / L"bad\uFFFD_reformat.qvr"));
}

// A link found at the output path is replaced, never followed: the input and whatever the link
// led to keep every byte.
TEST_F(WindowsProcessTest, ALinkAtTheOutputPathIsReplaced) {
  const fs::path executable = base_ / "qvrconv.exe";
  fs::copy_file(ConverterPath(), executable);
  const fs::path folder = base_ / "elsewhere";
  const fs::path input = folder / "a.qvr";
  const fs::path output = folder / "a_reformat.qvr";
  const fs::path other = folder / "other.bin";
  const Bytes otherBytes = {'k', 'e', 'p', 't'};

  const fs::path middle = folder / "middle.link";
  struct Case {
    const char* what;
    std::function<bool()> make;
    Bytes linkedBytes;  // what reading the output path yields before the run
  };
  const Case cases[] = {
      {"a hard link to the input",
       [&] { return ::CreateHardLinkW(output.c_str(), input.c_str(), nullptr) != 0; }, GoodFile()},
      {"a symbolic link to the input", [&] { return MakeSymbolicLink(input, output); }, GoodFile()},
      {"a link to a link to the input",
       [&] { return MakeSymbolicLink(input, middle) && MakeSymbolicLink(middle, output); },
       GoodFile()},
      {"a symbolic link to another file", [&] { return MakeSymbolicLink(other, output); },
       otherBytes},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(output);
    fs::remove(middle);
    WriteBytes(input, GoodFile());
    WriteBytes(other, otherBytes);
    if (!test.make()) {
      ADD_FAILURE() << "this system made no such link";
      continue;
    }
    ASSERT_EQ(ReadBytes(output), test.linkedBytes);

    const RunResult run = RunProgram(executable, L" \"" + input.native() + L"\"", base_, base_);
    EXPECT_EQ(run.status, 0u) << run.out;
    EXPECT_EQ(ReadBytes(input), GoodFile());
    EXPECT_EQ(ReadBytes(other), otherBytes);
    EXPECT_EQ(ReadBytes(output), expectedOutput_);
  }
}

#ifdef QVR_TOOL_PATH
// No shell expands a Windows program's wildcards: qvr.exe does, in the file-name part, in any
// case; an argument that matches nothing stays and fails as a missing file.
TEST_F(WindowsProcessTest, QvrExpandsWildcardsItself) {
  const fs::path folder = base_ / "elsewhere";
  fs::create_directories(folder / "sub");
  for (const fs::path& name : {fs::path("a.qvr"), fs::path("B.QVR"), fs::path(L"\u043f.qvr"),
                               fs::path("notes.txt"), fs::path("sub") / "x.qvr"}) {
    WriteBytes(folder / name, GoodFile());
  }
  const RunResult run = RunProgram(ProgramPath(QVR_TOOL_PATH),
                                   L" check *.QVR sub\\?.qvr nothing*.qvr", folder, base_);
  EXPECT_EQ(run.status, 1u) << run.out;
  EXPECT_EQ(run.out,
            "B.QVR: version 1, converts\n"
            "a.qvr: version 1, converts\n"
            "\xd0\xbf.qvr: version 1, converts\n"
            "sub\\x.qvr: version 1, converts\n"
            "nothing*.qvr: fails: no such file\n"
            "4 to convert, 0 already version 2, 1 failed\n");
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a client writes into a named pipe of one instance, read by a thread of its own.
class CPipeReader {
 public:
  explicit CPipeReader(std::wstring name)
      : name_(std::move(name)),
        server_(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   1, 0, 1u << 16, 0, nullptr)),
        thread_([this] {
          if (!::ConnectNamedPipe(server_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            return;
          }
          char buffer[4096];
          DWORD count = 0;
          while (::ReadFile(server_, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            bytes_.insert(bytes_.end(), buffer, buffer + count);
          }
        }) {}
  ~CPipeReader() {
    if (thread_.joinable()) {
      Received();
    }
  }
  bool Listening() const { return server_ != INVALID_HANDLE_VALUE; }
  // What came, once the client is gone. A client that never came is stood in for, so that the
  // wait for one ends.
  const qvrtest::Bytes& Received() {
    HANDLE standIn =
        ::CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (standIn != INVALID_HANDLE_VALUE) {
      ::CloseHandle(standIn);
    }
    thread_.join();
    ::CloseHandle(server_);
    return bytes_;
  }

 private:
  std::wstring name_;
  HANDLE server_;
  qvrtest::Bytes bytes_;
  std::thread thread_;
};

// NUL, CON and the paths of the system's device namespace are written into as streams, as a
// device is on other systems: no temporary file is made beside them and renamed onto them. A
// pipe of one instance is the output's: nothing takes the instance to look at what it is.
TEST_F(WindowsProcessTest, QvrWritesIntoDevicesAndPipesAsStreams) {
  const fs::path tool = ProgramPath(QVR_TOOL_PATH);
  const fs::path folder = base_ / "elsewhere";
  WriteBytes(folder / "sample.qvr", SampleFile());
  const RunResult dump = RunProgram(tool, L" dump sample.qvr -o sample.json", folder, base_);
  ASSERT_EQ(dump.status, 0u) << dump.out;
  const std::vector<std::pair<std::wstring, std::string>> devices = {
      {L" dump sample.qvr -o NUL", "dumped sample.qvr -> NUL\n"},
      {L" build sample.json -o nul", "built sample.json -> nul\n"},
      {L" build sample.json -o \\\\.\\NUL", "built sample.json -> \\\\.\\NUL\n"},
  };
  for (const auto& [arguments, line] : devices) {
    const RunResult run = RunProgram(tool, arguments, folder, base_);
    EXPECT_EQ(run.status, 0u) << line << run.out;
    EXPECT_EQ(run.out, line);
  }
  // Without a console CON cannot be opened: the system says why.
  const RunResult console =
      RunProgram(tool, L" build sample.json -o CON", folder, base_, DETACHED_PROCESS);
  EXPECT_EQ(console.status, 1u) << console.out;
  EXPECT_TRUE(console.out.starts_with("qvr: cannot write CON: ")) << console.out;

  const std::wstring pipe = L"\\\\.\\pipe\\qvr-test-" + std::to_wstring(::GetCurrentProcessId());
  CPipeReader reader(pipe);
  ASSERT_TRUE(reader.Listening());
  const RunResult piped = RunProgram(tool, L" dump sample.qvr -o " + pipe, folder, base_);
  EXPECT_EQ(piped.status, 0u) << piped.out;
  EXPECT_EQ(reader.Received(), ReadBytes(folder / "sample.json"));
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"sample.json", "sample.qvr"}));
}

// Each worker of a batch keeps its room for files until it ends. That room once lived in a
// thread_local object, whose destructor this build's runtime may run on storage it has freed
// already: now and then a check of a folder ended in a page fault as its workers ended. It
// happened in a run of a few, timing decides: the test runs the check many times.
TEST_F(WindowsProcessTest, QvrChecksAFolderAgainAndAgainWithoutAFault) {
  const fs::path folder = base_ / "elsewhere";
  WriteBytes(folder / "sample.qvr", SampleFile());
  WriteBytes(folder / "sample_reformat.qvr", Convert(SampleFile()).output);
  const std::string expected =
      "sample.qvr: version 1, converts (1 tag not carried over: SimMesh_Wind)\n"
      "sample_reformat.qvr: version 2, reads\n"
      "1 to convert, 1 already version 2, 0 failed\n";
  constexpr int kRuns = 100;
  for (int run = 0; run < kRuns; ++run) {
    const RunResult check = RunProgram(ProgramPath(QVR_TOOL_PATH), L" check *.qvr", folder, base_);
    ASSERT_EQ(check.status, 0u) << "run " << run << ":\n" << check.out;
    ASSERT_EQ(check.out, expected) << "run " << run;
  }
}
#endif

// What Explorer shows in the file's properties and as the program's name and icon, and the
// manifest that makes the process UTF-8 and long-path aware where the system honours it.
TEST(WindowsResourceTest, EachProgramHasItsVersionResourceIconAndManifest) {
  struct StProgram {
    fs::path executable;
    std::string name;
    std::string description;
  };
  const std::vector<StProgram> programs = {
      {ConverterPath(), "qvrconv", "qvrconv cloth file converter"},
#ifdef QVR_TOOL_PATH
      {ProgramPath(QVR_TOOL_PATH), "qvr", "qvr cloth file tool"},
#endif
  };
  for (const StProgram& program : programs) {
    SCOPED_TRACE(program.name);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program.executable.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(program.executable.c_str(), 0, size, block.data()));
    auto text = [&](const wchar_t* name) {
      void* value = nullptr;
      UINT length = 0;
      const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
      if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return std::string();
      }
      return Utf8(fs::path(static_cast<const wchar_t*>(value)));
    };
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    ASSERT_TRUE(
        ::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(text(L"ProductName"), "qvrconv");
    EXPECT_EQ(text(L"InternalName"), program.name);
    EXPECT_EQ(text(L"OriginalFilename"), program.name + ".exe");
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"FileDescription"), program.description);
    EXPECT_TRUE(text(L"LegalCopyright").starts_with("Copyright")) << text(L"LegalCopyright");
    EXPECT_NE(text(L"Comments").find("License"), std::string::npos) << text(L"Comments");

    HMODULE module = ::LoadLibraryExW(program.executable.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    const char* data = static_cast<const char*>(::LockResource(::LoadResource(module, resource)));
    const std::string manifest(data, ::SizeofResource(module, resource));
    // The icon group Explorer shows, with an image of each size it asks for.
    HRSRC icons = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    const DWORD iconGroupSize = icons != nullptr ? ::SizeofResource(module, icons) : 0;
    ::FreeLibrary(module);
    EXPECT_NE(manifest.find("name=\"" + program.name + "\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
    // A group holds a 6-byte header and 14 bytes per image: 16, 24, 32, 48 and 64 pixels.
    EXPECT_EQ(iconGroupSize, 6u + 14u * 5u);
  }
}

// The temporary files of `folder` by name.
std::vector<std::wstring> TemporaryFilesIn(const fs::path& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW((folder / L".qvrconv-*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      names.emplace_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  return names;
}

// Ended from outside in the middle of writing a large output (Task Manager, a closed console
// window): the system removes the temporary file, which is marked for deletion until its rename.
TEST_F(WindowsProcessTest, EndedDuringTheWriteLeavesOnlyTheInput) {
  const fs::path input = base_ / "big.qvr";
  WriteBytes(input,
             BuildFile(Root({StrTbl(std::vector<std::string>(48, std::string(1u << 20, 'b')))})));
  std::wstring commandLine = L"\"" + ConverterPath().native() + L"\" \"" + input.native() + L"\"";
  HANDLE nothing = Inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = nothing;
  startup.hStdError = nothing;
  PROCESS_INFORMATION process{};
  DWORD error = 0;
  ASSERT_TRUE(Start(nullptr, commandLine, BELOW_NORMAL_PRIORITY_CLASS, base_.c_str(), startup,
                    process, error))
      << "error " << error;
  ::CloseHandle(nothing);
  bool writing = false;
  for (int i = 0; i < 60000 && !writing; ++i) {
    writing = !TemporaryFilesIn(base_).empty();
    if (!writing && ::WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
      break;
    }
  }
  ::TerminateProcess(process.hProcess, 9);
  ::WaitForSingleObject(process.hProcess, 60000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(writing) << "never wrote";
  // The system may take a moment after the end of the process to close what it held.
  std::vector<std::wstring> left = TemporaryFilesIn(base_);
  for (int i = 0; i < 200 && !left.empty(); ++i) {
    ::Sleep(10);
    left = TemporaryFilesIn(base_);
  }
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(fs::exists(base_ / "big_reformat.qvr"));
}

}  // namespace
}  // namespace qvrtest

#endif  // _WIN32
