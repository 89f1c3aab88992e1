// The real uninstall.exe under Wine, from its command line to its exit code,
// and setup mode's settings-file copy on its own.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/win_text.h"
#include "tests/configurator/registry_guard.h"
#include "tests/configurator/wine_run_support.h"
#include "tests/windriver/windriver.h"
#include "uninstall/installer_ini_copy_win.h"

namespace zvx {
namespace {

using windriver::LaunchOptions;
using windriver::Process;
using windriver::Window;
using windriver::WindowMatch;
using windriver::WinePath;

// The pause of -wait, less the timer's granularity.
constexpr ULONGLONG kPauseAtLeastMs = 1900;

// A copy of the program in a folder of its own, started in an empty working
// folder beside it, with its standard output caught in a file.
class Installation {
 public:
  Installation() {
    program_ = scratch_.MakeFolder(L"program") + L"\\uninstall.exe";
    ok_ = CopyFileW(WinePath(ZVX_UNINSTALL_PATH).c_str(), program_.c_str(), FALSE) != FALSE;
    working_ = scratch_.MakeFolder(L"work");
  }
  bool ok() const { return ok_; }
  const ScratchFolder& scratch() const { return scratch_; }
  const std::wstring& program() const { return program_; }
  std::wstring program_folder() const { return scratch_ / L"program"; }
  const std::wstring& working() const { return working_; }
  std::wstring output_file() const { return scratch_ / L"output.txt"; }

  // "sfxcmd" and "sfxname" are always given, empty meaning unset.
  ::testing::AssertionResult Start(const std::wstring& arguments, const std::wstring& sfxcmd, Process* process,
                                   const std::wstring& sfxname = L"") const {
    LaunchOptions options;
    options.command_line = windriver::QuoteArgument(program_) + (arguments.empty() ? L"" : L" " + arguments);
    options.working_directory = working_;
    options.environment = {{L"sfxcmd", sfxcmd}, {L"sfxname", sfxname}};
    options.output_file = output_file();
    const auto started = Process::Start(options, process);
    if (!started.ok) return ::testing::AssertionFailure() << started.message;
    return ::testing::AssertionSuccess();
  }

  std::string Output() const { return ReadText(output_file()); }

 private:
  ScratchFolder scratch_;
  std::wstring program_, working_;
  bool ok_ = false;
};

const wchar_t kWarningCaption[] = L"卸载 Zorvex";

// The deletion warning's text for the program at this path.
std::wstring WarningText(const std::wstring& program) { return L"卸载完成\n您应该手动删除 " + program; }

// Waits for the deletion warning, checks it and presses OK.
void AnswerWarning(Process& process, const std::wstring& caption, const std::wstring& text) {
  Window box;
  const auto found = process.WaitForWindow(WindowMatch::Dialog(caption), kWaitMs, &box);
  ASSERT_TRUE(found.ok) << found.message;
  std::wstring shown;
  ASSERT_TRUE(box.ControlText(windriver::kMessageBoxTextId, &shown).ok);
  EXPECT_EQ(windriver::ToUtf8(shown), windriver::ToUtf8(text));
  ASSERT_TRUE(box.Click(IDOK).ok);
}

TEST(ConfiguratorRun, WaitPausesTwoSecondsAndTouchesNothing) {
  Installation install;
  ASSERT_TRUE(install.ok());
  Process process;
  const ULONGLONG start = GetTickCount64();
  ASSERT_TRUE(install.Start(L"-wait", L"", &process));
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_GE(GetTickCount64() - start, kPauseAtLeastMs);
  EXPECT_EQ(install.Output(), "");  // the program writes nothing
  EXPECT_TRUE(install.scratch().List(install.working()).empty());
  EXPECT_EQ(install.scratch().List(install.program_folder()), std::vector<std::wstring>{L"uninstall.exe"});
}

TEST(ConfiguratorRun, WarningShowsTheDeletionWarning) {
  Installation install;
  ASSERT_TRUE(install.ok());
  Process process;
  ASSERT_TRUE(install.Start(L"/warning", L"", &process));
  ASSERT_NO_FATAL_FAILURE(AnswerWarning(process, kWarningCaption, WarningText(install.program())));
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_EQ(install.Output(), "");
}

// "uninstall.lng" beside the program replaces the texts it names; the others
// stay the program's own. With DIRECTION RTL the boxes read right to left.
TEST(ConfiguratorRun, LanguageFileTranslatesStringsAndMirrorsMessageBoxes) {
  const struct {
    const char* name;
    std::string file;
    bool rtl;
  } cases[] = {
      {"left to right", "; Test\r\n***messages***\r\n:STRINGS\r\nIDS_UNINSTALLZVX,\"Remove Zorvex\"\r\n"
                        "IDS_UNINSTALLCOMPLETED Removal finished\r\nIDS_NOSUCHSTRING,x\r\n", false},
      {"right to left", "***messages***\r\n:DIRECTION RTL\r\n:STRINGS\r\nIDS_UNINSTALLZVX,\"Remove Zorvex\"\r\n"
                        "IDS_UNINSTALLCOMPLETED,\"Removal finished\"\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    ASSERT_TRUE(install.ok());
    ASSERT_TRUE(WriteText(install.program_folder() + L"\\uninstall.lng", c.file));
    Process process;
    ASSERT_TRUE(install.Start(L"-warning", L"", &process));
    Window box;
    const auto found = process.WaitForWindow(WindowMatch::Dialog(L"Remove Zorvex"), kWaitMs, &box);
    ASSERT_TRUE(found.ok) << found.message;
    std::wstring shown;
    ASSERT_TRUE(box.ControlText(windriver::kMessageBoxTextId, &shown).ok);
    EXPECT_EQ(windriver::ToUtf8(shown), windriver::ToUtf8(L"Removal finished\n您应该手动删除 " + install.program()));
    HWND text = GetDlgItem(box.hwnd(), windriver::kMessageBoxTextId);
    ASSERT_NE(text, nullptr);
    // Wine draws MB_RIGHT | MB_RTLREADING like any box; what shows is the
    // process's mirrored layout, which the box and its text take on.
    EXPECT_EQ((GetWindowLongW(box.hwnd(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, c.rtl);
    EXPECT_EQ((GetWindowLongW(text, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, c.rtl);
    ASSERT_TRUE(box.Click(IDOK).ok);
    ASSERT_TRUE(ExitsWith(process, 0));
  }
}

TEST(ConfiguratorRun, WaitAndWarningActInCommandLineOrder) {
  Installation install;
  ASSERT_TRUE(install.ok());
  {
    SCOPED_TRACE("-wait -warning: the warning comes after the pause");
    Process process;
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(install.Start(L"-wait -warning", L"", &process));
    Window box;
    const auto found = process.WaitForWindow(WindowMatch::Dialog(kWarningCaption), kWaitMs, &box);
    ASSERT_TRUE(found.ok) << found.message;
    EXPECT_GE(GetTickCount64() - start, kPauseAtLeastMs);
    ASSERT_TRUE(box.Click(IDOK).ok);
    ASSERT_TRUE(ExitsWith(process, 0));
  }
  {
    SCOPED_TRACE("-warning -wait: the pause comes after the answer");
    Process process;
    ASSERT_TRUE(install.Start(L"-warning -wait", L"", &process));
    ASSERT_NO_FATAL_FAILURE(AnswerWarning(process, kWarningCaption, WarningText(install.program())));
    const ULONGLONG answered = GetTickCount64();
    ASSERT_TRUE(ExitsWith(process, 0));
    EXPECT_GE(GetTickCount64() - answered, kPauseAtLeastMs);
  }
}

// What a run shows first: the uninstaller's question, its list error (a
// silent uninstall asks nothing), the integration dialog, or nothing at all.
enum class Shows { Question, ListError, SetupDialog, Nothing };

// Answers what the run shows so that it ends at once: No to the question, OK
// to the list error, Cancel in the integration dialog.
void EndWhatShows(Process& process, Shows shows) {
  if (shows == Shows::Nothing) return;
  Window window;
  const auto found = process.WaitForWindow(
      WindowMatch::Dialog(shows == Shows::SetupDialog ? L"Zorvex Setup" : kWarningCaption), kWaitMs, &window);
  ASSERT_TRUE(found.ok) << found.message;
  if (shows == Shows::SetupDialog) {
    ASSERT_TRUE(window.Command(IDCANCEL).ok);
    return;
  }
  std::wstring text;
  ASSERT_TRUE(window.ControlText(windriver::kMessageBoxTextId, &text).ok);
  const wchar_t* expected = shows == Shows::Question ? L"继续卸载 Zorvex？" : L"无法打开列表文件 Uninstall.lst";
  EXPECT_NE(text.find(expected), std::wstring::npos) << windriver::ToUtf8(text);
  ASSERT_TRUE(window.Click(shows == Shows::Question ? IDNO : IDOK).ok);
}

TEST(ConfiguratorRun, ModesFromBothSwitchPasses) {
  // "sfxcmd" is read into 1,024 units: a value that does not fit is not read.
  const std::wstring fits = L"-s " + std::wstring(1020, L'a');      // 1,023 units
  const std::wstring too_long = L"-s " + std::wstring(1021, L'a');  // 1,024 units
  IntegrationGuard guard;  // setup runs register for real
  const struct {
    const char* label;
    const wchar_t* arguments;
    std::wstring sfxcmd;
    Shows shows;
    DWORD exit_code;
  } cases[] = {
      {"bare command line: uninstall", L"", L"", Shows::Question, 0},
      {"/s: silent uninstall", L"/s", L"", Shows::ListError, 0},
      {"-s1i acts like no silent switch", L"-s1i", L"", Shows::Question, 0},
      {"sfxcmd's -s counts, its -setup does not", L"", L"C:\\dl\\setup.exe -s -extall -setup", Shows::ListError, 0},
      {"sfxcmd of 1,023 units", L"", fits, Shows::ListError, 0},
      {"sfxcmd of 1,024 units", L"", too_long, Shows::Question, 0},
      {"setup, cancelled", L"/SETUP -initA11", L"setup.exe -extall", Shows::SetupDialog, 1},
      {"-noexplorer alone", L"-noexplorer", L"", Shows::Nothing, 0},
      {"-msi alone", L"-msi", L"", Shows::Nothing, 0},
      {"-extall alone", L"-extall", L"", Shows::Nothing, 0},
      {"an unknown switch", L"-bogus", L"", Shows::Nothing, 0},
  };
  Installation install;
  ASSERT_TRUE(install.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Process process;
    ASSERT_TRUE(install.Start(c.arguments, c.sfxcmd, &process));
    ASSERT_NO_FATAL_FAILURE(EndWhatShows(process, c.shows));
    ASSERT_TRUE(ExitsWith(process, c.exit_code));
    EXPECT_EQ(install.scratch().List(install.program_folder()), std::vector<std::wstring>{L"uninstall.exe"});
  }
}

TEST(ConfiguratorRun, SetupWithMsiEndsWithoutTheFinalDialog) {
  IntegrationGuard guard;  // setup registers for real
  Installation install;
  ASSERT_TRUE(install.ok());
  Process process;
  // In msi mode the installer package owns the uninstall entry: setup must not write one.
  const wchar_t* const entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvex archiver";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry);
  ASSERT_TRUE(install.Start(L"-setup -msi", L"", &process));
  Window setup;
  const auto found = process.WaitForWindow(WindowMatch::Dialog(L"Zorvex Setup"), kWaitMs, &setup);
  ASSERT_TRUE(found.ok) << found.message;
  ASSERT_TRUE(setup.Click(IDOK).ok);
  ASSERT_TRUE(ExitsWith(process, 0));
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_QUERY_VALUE, &key);
  if (opened == ERROR_SUCCESS) RegCloseKey(key);
  EXPECT_NE(opened, ERROR_SUCCESS) << "an uninstall entry was written in msi mode";
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex");
}

TEST(ConfiguratorRun, TextsComeFromTheLanguageModuleFirst) {
  Installation install;
  ASSERT_TRUE(install.ok());
  const std::wstring module = install.program_folder() + L"\\zvxlng.dll";
  ASSERT_TRUE(CopyFileW(WinePath(ZVX_LANGUAGE_MODULE_PATH).c_str(), module.c_str(), FALSE));
  Process process;
  ASSERT_TRUE(install.Start(L"-warning", L"", &process));
  // The module has the caption; the text falls back to the program's own.
  ASSERT_NO_FATAL_FAILURE(
      AnswerWarning(process, L"Uninstall Zorvex (language module)", WarningText(install.program())));
  ASSERT_TRUE(ExitsWith(process, 0));
  // Loaded as data: its code never ran.
  EXPECT_FALSE(Exists(install.program_folder() + L"\\zvxlng_code_ran"));
}

// With no data folder configured and no "Zorvex" application-data folder, the
// data folder is the program's own.
::testing::AssertionResult DataFolderIsTheProgramFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Zorvex\\Paths", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    const bool configured = RegQueryValueExW(key, L"AppData", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (configured) return ::testing::AssertionFailure() << "HKCU\\Software\\Zorvex\\Paths AppData is set";
  }
  wchar_t app_data[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, app_data) != S_OK) {
    return ::testing::AssertionFailure() << "no application-data folder";
  }
  if (Exists(std::wstring(app_data) + L"\\Zorvex")) {
    return ::testing::AssertionFailure() << "a Zorvex application-data folder is left over";
  }
  return ::testing::AssertionSuccess();
}

TEST(ConfiguratorRun, SetupCopiesTheInstallersSettingsFile) {
  ASSERT_TRUE(DataFolderIsTheProgramFolder());
  IntegrationGuard guard;  // setup runs register for real
  for (const bool data_folder_has_one : {false, true}) {
    SCOPED_TRACE(data_folder_has_one ? "the data folder has one" : "the data folder has none");
    Installation install;
    ASSERT_TRUE(install.ok());
    const std::wstring download = install.scratch().MakeFolder(L"download");
    ASSERT_TRUE(WriteText(download + L"\\zorvex.ini", "from the installer"));
    if (data_folder_has_one) {
      ASSERT_TRUE(WriteText(install.program_folder() + L"\\zorvex.ini", "the user's"));
    }
    Process process;
    // Silent: both dialogs confirm themselves.
    ASSERT_TRUE(install.Start(L"-setup -s", L"", &process, download + L"\\setup.exe"));
    ASSERT_TRUE(ExitsWith(process, 0));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex");
    EXPECT_EQ(ReadText(install.working() + L"\\zorvex.ini"), data_folder_has_one ? "" : "from the installer");
  }
}

TEST(ConfiguratorProgram, CarriesItsIcon) {
  HMODULE program = LoadLibraryExW(WinePath(ZVX_UNINSTALL_PATH).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  EXPECT_NE(FindResourceW(program, L"ZVXICON", MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
  FreeLibrary(program);
}

// ---- The settings-file copy of setup mode ---------------------------------

// Sets a variable and the current directory for one case, and restores both.
class CaseEnvironment {
 public:
  CaseEnvironment(const wchar_t* sfxname, const std::wstring& current_directory) {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    saved_directory_ = folder;
    SetEnvironmentVariableW(L"sfxname", sfxname);
    SetCurrentDirectoryW(current_directory.c_str());
  }
  ~CaseEnvironment() {
    SetEnvironmentVariableW(L"sfxname", nullptr);
    SetCurrentDirectoryW(saved_directory_.c_str());
  }

 private:
  std::wstring saved_directory_;
};

TEST(InstallerSettingsFile, CopiedFromBesideTheArchiveIntoTheCurrentFolder) {
  enum class Sfxname { Archive, LongArchive, Unset, Empty, FolderWithoutIni, FolderWithIniFolder };
  const struct {
    const char* label;
    Sfxname sfxname;
    bool in_data_folder;  // the data folder already has one
    bool in_target;       // the current folder already has one
    bool copied;
  } cases[] = {
      {"copied", Sfxname::Archive, false, false, true},
      {"an archive path beyond 260 units", Sfxname::LongArchive, false, false, true},
      {"the data folder has its own", Sfxname::Archive, true, false, false},
      {"an existing target is kept", Sfxname::Archive, false, true, false},
      {"sfxname unset", Sfxname::Unset, false, false, false},
      {"sfxname empty", Sfxname::Empty, false, false, false},
      {"none beside the archive", Sfxname::FolderWithoutIni, false, false, false},
      {"a folder of that name beside the archive", Sfxname::FolderWithIniFolder, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder scratch;
    const std::wstring archive_folder = scratch.MakeFolder(L"download");
    ASSERT_TRUE(WriteText(archive_folder + L"\\zorvex.ini", "from the installer"));
    // Over 260 units through "." components: the variable is read with a
    // buffer that has to grow.
    std::wstring long_folder = archive_folder;
    while (long_folder.size() < 300) long_folder += L"\\.";
    const std::wstring empty_folder = scratch.MakeFolder(L"empty");
    const std::wstring odd_folder = scratch.MakeFolder(L"odd");
    CreateDirectoryW((odd_folder + L"\\zorvex.ini").c_str(), nullptr);
    const std::wstring data = scratch.MakeFolder(L"data");
    if (c.in_data_folder) {
      ASSERT_TRUE(WriteText(data + L"\\zorvex.ini", "the user's"));
    }
    const std::wstring target = scratch.MakeFolder(L"install");
    if (c.in_target) {
      ASSERT_TRUE(WriteText(target + L"\\zorvex.ini", "already there"));
    }

    const std::map<Sfxname, std::wstring> archive_folders = {{Sfxname::Archive, archive_folder},
                                                             {Sfxname::LongArchive, long_folder},
                                                             {Sfxname::FolderWithoutIni, empty_folder},
                                                             {Sfxname::FolderWithIniFolder, odd_folder}};
    const auto folder = archive_folders.find(c.sfxname);
    const std::wstring sfxname = folder == archive_folders.end() ? L"" : folder->second + L"\\setup.exe";
    bool copied = false;
    {
      CaseEnvironment environment(c.sfxname == Sfxname::Unset ? nullptr : sfxname.c_str(), target);
      copied = CopyInstallerSettingsFile(FromWinText(data.c_str()));
    }
    EXPECT_EQ(copied, c.copied);
    const std::string expected = c.copied ? "from the installer" : (c.in_target ? "already there" : "");
    EXPECT_EQ(ReadText(target + L"\\zorvex.ini"), expected);
    EXPECT_EQ(Exists(target + L"\\zorvex.ini"), c.copied || c.in_target);
    if (c.in_data_folder) {
      EXPECT_EQ(ReadText(data + L"\\zorvex.ini"), "the user's");
    }
  }
}

}  // namespace
}  // namespace zvx
