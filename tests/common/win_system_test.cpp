// The system-backed operations, run against real Win32 (under Wine here).
#include <windows.h>

#include <gtest/gtest.h>

#include "common/codepages.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/win_text.h"

namespace zvx {
namespace {

// Changes the current directory for one test and restores it.
class InDirectory {
 public:
  explicit InDirectory(const WideString& dir) {
    CurrentDirectory(saved_);
    CreateDirectoryW(WinText(dir), nullptr);
    ok_ = ChangeDirectory(dir);
  }
  ~InDirectory() { ChangeDirectory(saved_); }
  bool ok() const { return ok_; }

 private:
  WideString saved_;
  bool ok_ = false;
};

TEST(WinPaths, ExtendedPathWithTheRealCurrentDirectory) {
  InDirectory in(u"C:\\zvx_ext_test");
  ASSERT_TRUE(in.ok());
  WideString cwd;
  ASSERT_TRUE(CurrentDirectory(cwd));
  EXPECT_EQ(CompareNoCase(cwd, u"C:\\zvx_ext_test"), 0);
  WideString out;
  ASSERT_TRUE(ToExtendedPath(u".\\a", out));
  EXPECT_EQ(out, u"\\\\?\\" + cwd + u"\\a");
  ASSERT_TRUE(ToExtendedPath(u"\\a", out));
  EXPECT_EQ(out, u"\\\\?\\C:\\a");
  ASSERT_TRUE(ToExtendedPath(u"D:\\x", out));
  EXPECT_EQ(out, u"\\\\?\\D:\\x");

  // The extended form keeps a trailing dot that the plain form strips.
  WideString plain = u"name.";
  WideString extended;
  ASSERT_TRUE(ToExtendedPath(plain, extended));
  HANDLE h = CreateFileW(WinText(extended), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileW(WinText(cwd + u"\\name*"), &found);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FromWinText(found.cFileName), u"name.");
  FindClose(f);
  EXPECT_TRUE(DeleteFileW(WinText(extended)));
}

TEST(WinPaths, FullPathNameAndCurrentDirectory) {
  InDirectory in(u"C:\\zvx_full_test");
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(CompareNoCase(FullPathName(u"sub\\..\\f.txt"), u"C:\\zvx_full_test\\f.txt"), 0);
  EXPECT_EQ(FullPathName(u"D:\\a\\.\\b"), u"D:\\a\\b");
  EXPECT_EQ(FullPathName(u""), u"");
  EXPECT_FALSE(ChangeDirectory(u"C:\\surely\\not\\there"));
}

TEST(WinPaths, ModulePath) {
  const WideString module = ModulePath();
  EXPECT_TRUE(IsFullPath(module)) << testing::PrintToString(module);
  EXPECT_TRUE(ExtensionIs(module, u"exe"));
  EXPECT_EQ(CompareNoCase(NameOf(module), u"win_common_tests.exe"), 0);
  EXPECT_NE(GetFileAttributesW(WinText(module)), INVALID_FILE_ATTRIBUTES);
}

TEST(WinText, ExpandEnvironment) {
  SetEnvironmentVariableW(L"ZVX_EXPAND", L"C:\\expanded");
  WideString text = u"%ZVX_EXPAND%\\x %ZVX_NOT_SET_AT_ALL%";
  ASSERT_TRUE(ExpandEnvironment(text));
  EXPECT_EQ(text, u"C:\\expanded\\x %ZVX_NOT_SET_AT_ALL%");
}

TEST(WinText, ComparisonAndCase) {
  EXPECT_EQ(CompareNoCase(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareNoCase(u"\u00e4bc", u"\u00c4BC"), 0);
  EXPECT_LT(CompareNoCase(u"a", u"b"), 0);
  EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
  EXPECT_EQ(UpperChar(u'a'), u'A');
  EXPECT_EQ(UpperChar(0xE4), 0xC4);
}

TEST(WinText, FoldPrecomposedComposes) {
  WideString text = u"e\u0301";
  FoldPrecomposed(text);
  EXPECT_EQ(text, u"\u00e9");
}

TEST(WinText, HostCodePageTablesMatchTheSystem) {
  // The host build's fixed tables must give what Windows gives for its
  // default code pages (1252 and 437), so host and Windows tests agree.
  ASSERT_EQ(GetACP(), 1252u);
  ASSERT_EQ(GetOEMCP(), 437u);
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char byte = char(b);
    EXPECT_EQ(platform::ToWide(platform::CodePage::kAnsi, &byte, 1), WideString(1, kWindows1252High[b - 0x80]))
        << "ANSI byte " << b;
    EXPECT_EQ(platform::ToWide(platform::CodePage::kOem, &byte, 1), WideString(1, kCp437High[b - 0x80]))
        << "OEM byte " << b;
  }
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WinText, SystemErrorText) {
  // The system's own wording, line end included: Windows' or Wine's.
  const bool wine = RunningUnderWine();
  const struct {
    DWORD code;
    const char16_t* windows;
    const char16_t* wine;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n", u"File not found.\r\n"},
      {ERROR_ACCESS_DENIED, u"Access is denied.\r\n", u"Access denied.\r\n"},
      {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n", u"Disk full.\r\n"},
  };
  for (const auto& c : cases) {
    WideString text;
    ASSERT_TRUE(platform::SystemErrorText(c.code, text)) << c.code;
    EXPECT_EQ(text, wine ? c.wine : c.windows) << c.code;
  }
  WideString text = u"unchanged";
  EXPECT_FALSE(platform::SystemErrorText(0x2FFFFFFF, text));  // no such message
  EXPECT_EQ(text, u"unchanged");
  platform::SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::LastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(WinSystem, WindowsVersionAskedOnce) {
  const std::uint32_t first = platform::WindowsVersion();
  EXPECT_GE(first, 0x600u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::WindowsVersion(), first);
  EXPECT_EQ(platform::WindowsVersionQueries(), 1u);
}

TEST(WinSystem, SystemLibrariesComeFromTheSystemFolder) {
  // A planted file next to the program must not be what gets loaded.
  const WideString planted = ModuleSibling(u"riched20.dll");
  HANDLE h = CreateFileW(WinText(planted), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written;
  WriteFile(h, "MZ not a library", 16, &written, nullptr);
  CloseHandle(h);
  HMODULE module = static_cast<HMODULE>(LoadSystemLibrary(u"riched20.dll"));
  DeleteFileW(WinText(planted));
  ASSERT_NE(module, nullptr);
  wchar_t loaded[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module, loaded, MAX_PATH), 0u);
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(CompareNoCase(FolderOf(FromWinText(loaded)), FromWinText(system) + u"\\"), 0)
      << testing::PrintToString(FromWinText(loaded));
  EXPECT_EQ(LoadSystemLibrary(u"zvx-no-such-library.dll"), nullptr);
}

// The test library (built beside this program) copied to a path for one test.
class PlantedLibrary {
 public:
  explicit PlantedLibrary(const WideString& path) : path_(path) {
    ok_ = CopyFileW(WinText(ModuleSibling(u"zvx_planted.dll")), WinText(path_), FALSE) != FALSE;
  }
  ~PlantedLibrary() { DeleteFileW(WinText(path_)); }
  PlantedLibrary(const PlantedLibrary&) = delete;
  PlantedLibrary& operator=(const PlantedLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  WideString path_;
  bool ok_ = false;
};

// The folder (with its separator) a loaded module came from; empty when it is not loaded.
WideString LoadedFrom(const WideString& module_name) {
  HMODULE module = GetModuleHandleW(WinText(module_name));
  wchar_t path[MAX_PATH];
  if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH) == 0) return WideString();
  return FolderOf(FromWinText(path));
}

WideString SystemFolder() {
  wchar_t system[MAX_PATH];
  return GetSystemDirectoryW(system, MAX_PATH) == 0 ? WideString() : FromWinText(system) + u"\\";
}

TEST(WinSystem, DependenciesOfSystemLibrariesComeFromTheSystemFolder) {
  // A copy of a dependency's name beside the program must not be what the
  // system library binds to, whichever way of loading the system offers.
  const struct {
    const char16_t* library;
    const char16_t* dependency;
    SystemLibraryLoad how;
  } cases[] = {
      {u"msacm32.dll", u"winmm.dll", SystemLibraryLoad::kSearchSystemFolder},
      {u"wintrust.dll", u"crypt32.dll", SystemLibraryLoad::kAlteredSearchPath},
      {u"netapi32.dll", u"dnsapi.dll", SystemLibraryLoad::kBest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.library)));
    // Already loaded, the dependency would not be searched for at all.
    ASSERT_EQ(LoadedFrom(c.library), u"");
    ASSERT_EQ(LoadedFrom(c.dependency), u"");
    PlantedLibrary planted(ModuleSibling(c.dependency));
    ASSERT_TRUE(planted.ok());
    EXPECT_NE(LoadSystemLibrary(c.library, c.how), nullptr);
    EXPECT_EQ(CompareNoCase(LoadedFrom(c.dependency), SystemFolder()), 0)
        << testing::PrintToString(LoadedFrom(c.dependency));
  }
}

TEST(WinSystem, HardenedSearchRefusesALibraryInTheCurrentFolder) {
  SetDllDirectoryW(nullptr);  // the default search, whatever ran before
  InDirectory in(u"C:\\zvx_bare_name_test");
  ASSERT_TRUE(in.ok());
  PlantedLibrary planted(u"C:\\zvx_bare_name_test\\zvx_bare_name.dll");
  ASSERT_TRUE(planted.ok());
  // The plant works: the default search finds it in the current folder.
  HMODULE found = LoadLibraryW(L"zvx_bare_name.dll");
  ASSERT_NE(found, nullptr);
  FreeLibrary(found);
  ASSERT_EQ(GetModuleHandleW(L"zvx_bare_name.dll"), nullptr);  // unloaded, so the next load searches again

  HardenLibrarySearch();
  HMODULE after = LoadLibraryW(L"zvx_bare_name.dll");
  EXPECT_EQ(after, nullptr);
  if (after != nullptr) FreeLibrary(after);
  EXPECT_NE(LoadSystemLibrary(u"version.dll"), nullptr);  // system libraries still load
  SetDllDirectoryW(nullptr);
}

}  // namespace
}  // namespace zvx
