// Where UTF-8 meets UTF-16, and the long form of paths: pure string work, checked case by case.

#include <gtest/gtest.h>

#ifdef _WIN32

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/wide.h"

namespace {

using platform::windows::ExtendedLengthPath;
using platform::windows::NameFromWide;
using platform::windows::SystemPath;
using platform::windows::WideFromUtf8;

TEST(ExtendedLengthPathTest, PrefixesAbsolutePathsOnly) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\mods\\cape.qvr", L"\\\\?\\C:\\mods\\cape.qvr"},
      {L"\\\\server\\share\\cape.qvr", L"\\\\?\\UNC\\server\\share\\cape.qvr"},
      {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
      {L"\\??\\C:\\nt", L"\\??\\C:\\nt"},
      {L"cape.qvr", L"cape.qvr"},      // relative: cannot be prefixed
      {L"C:cape.qvr", L"C:cape.qvr"},  // relative to the drive's current directory
      {L"\\mods", L"\\mods"},          // relative to the current drive
      {L"", L""},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(ExtendedLengthPath(path), expected);
  }
}

TEST(NameFromWideTest, EveryValidNameIsUsableUtf8) {
  const std::vector<std::pair<std::wstring, std::string>> cases = {
      {L"\u043f\u043b\u0430\u0449.qvr", "\xd0\xbf\xd0\xbb\xd0\xb0\xd1\x89.qvr"},
      {L"\u62ab\u98ce.qvr", "\xe6\x8a\xab\xe9\xa3\x8e.qvr"},
      {L"Umhang gr\u00fcn.qvr", "Umhang gr\xc3\xbcn.qvr"},
      {L"\U0001F9E5.qvr", "\xf0\x9f\xa7\xa5.qvr"},  // a pair of surrogates
      {L"", ""},
  };
  for (const auto& [wide, utf8] : cases) {
    const platform::StName name = NameFromWide(wide);
    EXPECT_TRUE(name.usable) << utf8;
    EXPECT_EQ(name.text, utf8);
    EXPECT_EQ(WideFromUtf8(name.text), wide) << utf8;
  }
}

TEST(NameFromWideTest, AnUnpairedSurrogateIsShownButNotUsable) {
  for (const std::wstring& wide : {std::wstring(L"bad\xD800.qvr"), std::wstring(L"\xDC00x.qvr")}) {
    const platform::StName name = NameFromWide(wide);
    EXPECT_FALSE(name.usable);
    EXPECT_NE(name.text.find("\xef\xbf\xbd"), std::string::npos) << name.text;
    EXPECT_TRUE(name.text.ends_with(".qvr"));
  }
}

TEST(WideFromUtf8Test, BytesThatAreNotUtf8AreAnError) {
  for (const char* bytes : {"caf\xe9.qvr", "\xc3", "\xed\xa0\x80.qvr"}) {
    EXPECT_THROW(WideFromUtf8(bytes), std::filesystem::filesystem_error) << bytes;
  }
}

// What the system's device namespace holds is no file: a device itself, a pipe, a mailslot.
// A volume's files reached through it are files.
TEST(IsDevicePathTest, DevicesPipesAndMailslotsButNotTheFilesOfAVolume) {
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"\\\\.\\NUL", true},
      {L"\\\\.\\con", true},
      {L"\\\\.\\COM1", true},
      {L"\\\\.\\C:", true},
      {L"\\\\.\\pipe\\qvr", true},
      {L"\\\\.\\PIPE\\qvr\\deeper", true},
      {L"\\\\.\\mailslot\\qvr", true},
      {L"\\\\.\\C:\\mods\\cape.qvr", false},
      {L"\\\\?\\C:\\mods\\NUL", false},  // the long form names a file literally
      {L"\\\\?\\UNC\\server\\share\\pipe", false},
      {L"NUL", false},  // not yet in the system's form
  };
  for (const auto& [path, device] : cases) {
    EXPECT_EQ(platform::windows::IsDevicePath(path), device) << NameFromWide(path).text;
  }
  // The system's form of the names that stand for devices.
  for (const char* name : {"NUL", "nul", "CON", "\\\\.\\NUL", "//./NUL"}) {
    EXPECT_TRUE(platform::windows::IsDevicePath(SystemPath(name))) << name;
  }
  EXPECT_FALSE(platform::windows::IsDevicePath(SystemPath("cape.qvr")));
}

// The system resolves what the long form would take literally: relative starts, "/", "..".
TEST(SystemPathTest, ResolvesThenPrefixes) {
  const std::wstring current = std::filesystem::current_path().native();
  EXPECT_EQ(SystemPath("cape.qvr"), ExtendedLengthPath(current + L"\\cape.qvr"));
  EXPECT_EQ(SystemPath("C:/mods/old/../\xd0\x9c.qvr"), L"\\\\?\\C:\\mods\\\u041c.qvr");
  EXPECT_EQ(SystemPath("\\\\?\\C:\\kept/as/is"), L"\\\\?\\C:\\kept/as/is");
  const std::string longName(300, 'n');
  EXPECT_EQ(SystemPath("C:\\" + longName), L"\\\\?\\C:\\" + std::wstring(300, L'n'));
}

}  // namespace

#endif  // _WIN32
