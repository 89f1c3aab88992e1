// The environment queries against the system (under Wine).
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/folders.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "uninstall/environment.h"

namespace zvx {
namespace {

// Fixture for the tests that need COM: OLE is initialised on the main test thread before the
// suite's first test and undone after its last one, so each test here runs with COM already set
// up.
class Environment : public testing::Test {
 protected:
  // The configurator initialises COM at start-up; so do these tests.
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  static void TearDownTestSuite() { OleUninitialize(); }
};

// Sets or removes HKCU\Software\Zorvex\Paths "AppData".
void SetDataFolderValue(const wchar_t* path) {
  HKEY key = nullptr;
  // The key is created when missing and opened for writing only; on failure ASSERT records a fatal
  // failure and returns from this helper, not from the test, leaving the value as it was.
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Zorvex\\Paths", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  if (path != nullptr) {
    // The byte count includes the terminating null, so a 4-character path takes (4 + 1) * 2 = 10
    // bytes with the 2-byte wchar_t of Windows.
    RegSetValueExW(key, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                   DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
  } else {
    // A null path removes the value instead; the result is ignored, so removing a value that is
    // not there does not fail the test.
    RegDeleteValueW(key, L"AppData");
  }
  RegCloseKey(key);
}

// Visible top-level windows of this process.
int VisibleWindowsOfThisProcess() {
  int count = 0;
  // The counter travels through LPARAM because only a lambda without captures converts to the
  // plain function pointer EnumWindows takes; the callback returns TRUE so that every top-level
  // window is visited.
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(window)) ++*reinterpret_cast<int*>(param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST_F(Environment, ProgramFolderIsTheFolderOfTheProgram) {
  const WideString folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), u'\\');
  // Joining the folder with the module's own file name must rebuild the module path, so the folder
  // is exactly the module's parent, without a trailing separator.
  EXPECT_EQ(JoinPath(folder, NameOf(ModulePath())), ModulePath());
  EXPECT_TRUE(IsFolderAttr(GetAttributes(folder)));
}

TEST_F(Environment, ProductNameFromWmi) {
  WideString name;
  ASSERT_TRUE(QueryProductName(name));
  EXPECT_NE(name.find(u"Microsoft Windows"), WideString::npos) << testing::PrintToString(name);
  // The real answer drives the decision for a build that leaves it open.
  const bool says_windows10 = name.find(u"Windows 10") != WideString::npos;
  // Build 22000 is where the decision consults the product name, so here the live WMI answer alone
  // decides the result.
  EXPECT_EQ(IsWindows11For(10, 22000, QueryProductName), !says_windows10);
  // This prefix is an older Windows (6.1 or 10.0.18362): never Windows 11.
  EXPECT_FALSE(IsWindows11());
}

TEST_F(Environment, WmiFailsWithoutCom) {
  // A thread that never initialised COM cannot create the locator; the
  // decision then counts the system as Windows 11.
  bool ok = true;
  bool windows11 = false;
  // The worker's results are read only after join, so the captured references need no further
  // synchronisation.
  std::thread worker([&] {
    WideString name;
    ok = QueryProductName(name);
    windows11 = IsWindows11For(10, 22631, QueryProductName);
  });
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(windows11);
}

TEST_F(Environment, SpecialFolders) {
  WideString path;
  ASSERT_TRUE(SpecialFolder(CSIDL_APPDATA, path));
  EXPECT_TRUE(IsFolderAttr(GetAttributes(path))) << testing::PrintToString(path);
  ASSERT_TRUE(SpecialFolder(CSIDL_DESKTOPDIRECTORY, path));
  EXPECT_FALSE(path.empty());
  // No such CSIDL.
  EXPECT_FALSE(SpecialFolder(0x7E, path));
  // On failure the output is set to this text rather than left holding the desktop path from the
  // call before.
  EXPECT_EQ(path, u"unknown_folder");
}

TEST_F(Environment, DataFolderChoices) {
  WideString app_data_root;
  ASSERT_TRUE(SpecialFolder(CSIDL_APPDATA, app_data_root));
  const WideString zorvex = JoinPath(app_data_root, u"Zorvex");
  // A folder left by a failed run would make the first checks wrong, so the test stops instead of
  // removing it.
  ASSERT_FALSE(PathExists(zorvex)) << "left over from an earlier run";
  SetDataFolderValue(nullptr);

  WideString app_data;
  // The path is filled in even when the folder does not exist; the result only reports whether it
  // exists.
  EXPECT_FALSE(AppDataFolder(app_data));
  EXPECT_EQ(app_data, zorvex);
  // With no configured folder and no Zorvex folder under the application data, the data folder
  // falls back to the program folder.
  EXPECT_EQ(DataFolder(), ProgramFolder());

  ASSERT_TRUE(CreateDirectoryW(WinText(zorvex), nullptr));
  EXPECT_TRUE(AppDataFolder(app_data));
  EXPECT_EQ(DataFolder(), zorvex);

  // A configured folder wins when it exists, and only then.
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const WideString configured = JoinPath(FromWinText(temp), u"zvx-data-folder");
  // The result is not checked, so a folder left from an earlier run is reused.
  CreateDirectoryW(WinText(configured), nullptr);
  SetDataFolderValue(WinText(configured));
  EXPECT_EQ(DataFolder(), configured);
  // An empty configured value counts as not configured.
  SetDataFolderValue(L"");
  EXPECT_EQ(DataFolder(), zorvex);
  RemoveDirectoryW(WinText(configured));
  // The value still names the folder, but it no longer exists, so it is passed over.
  SetDataFolderValue(WinText(configured));
  EXPECT_EQ(DataFolder(), zorvex);

  SetDataFolderValue(nullptr);
  RemoveDirectoryW(WinText(zorvex));
  // Both the registry value and the Zorvex folder are gone again here, so a later run starts from
  // the state this test asserts at its start.
  EXPECT_EQ(DataFolder(), ProgramFolder());
}

TEST_F(Environment, HelpWithoutItsFileFailsQuietly) {
  // The window count below only means something while no help file sits beside the module.
  ASSERT_FALSE(PathExists(ModuleSibling(u"zorvex.chm")));
  const int before = VisibleWindowsOfThisProcess();
  ShowHelpTopic(u"HELPContextItems#top");
  ShowHelpTopic(u"");
  ShowHelpTopic(u"HELPIntegrationSettings");
  // No viewer and no message box came up.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  // Pending messages were dispatched first, so any window the calls created would already be
  // counted.
  EXPECT_EQ(VisibleWindowsOfThisProcess(), before);
}

TEST_F(Environment, OpenWithShellStartsTheFileBesideTheProgram) {
  // A file missing beside the program makes OpenWithShell report failure.
  EXPECT_FALSE(OpenWithShell(u"zvx-no-such-file.txt"));

  const WideString marker = ModuleSibling(u"zvx-open-marker.txt");
  const WideString script = ModuleSibling(u"zvx-open-probe.bat");
  RemoveFile(marker);
  // %~dp0 expands to the batch file's own folder, so the marker lands beside the program whatever
  // the working directory is.
  const std::string body = "@echo opened> \"%~dp0zvx-open-marker.txt\"\r\n";
  HANDLE file = CreateFileW(WinText(script), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr);
  CloseHandle(file);

  EXPECT_TRUE(OpenWithShell(u"zvx-open-probe.bat"));
  // Polls at most 100 times with 50 ms pauses, about 5 seconds, because the script runs in another
  // process.
  for (int i = 0; i < 100 && !PathExists(marker); ++i) Sleep(50);
  EXPECT_TRUE(PathExists(marker));
  // A short pause before cleanup, as the script may still hold the marker open.
  Sleep(100);
  RemoveFile(marker);
  RemoveFile(script);
}

}  // namespace
}  // namespace zvx
