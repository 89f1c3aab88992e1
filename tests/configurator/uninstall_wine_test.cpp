// The real uninstall.exe under Wine: the setup dialogs driven like a user
// would, their settings read back from the registry, and whole uninstall runs
// on a prepared program folder, hostile list entries included.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/configurator/registry_guard.h"
#include "tests/configurator/wine_run_support.h"
#include "tests/windriver/windriver.h"
#include "uninstall/console_text_win.h"

namespace zvx {
namespace {

using windriver::LaunchOptions;
using windriver::Process;
using windriver::Window;
using windriver::WindowMatch;
using windriver::WinePath;

const wchar_t kUninstallCaption[] = L"卸载 Zorvex";

::testing::AssertionResult Start(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& working, Process* process) {
  LaunchOptions options;
  // The batch's interpreter echoes its lines; keep them out of the test log.
  options.output_file = working + L"\\output.txt";
  options.command_line = windriver::QuoteArgument(program) + (arguments.empty() ? L"" : L" " + arguments);
  options.working_directory = working;
  options.environment = {{L"sfxcmd", L""}, {L"sfxname", L""}};
  const auto started = Process::Start(options, process);
  if (!started.ok) return ::testing::AssertionFailure() << started.message;
  return ::testing::AssertionSuccess();
}

// Waits for a message box of the uninstaller, checks its text and presses a button.
void AnswerBox(Process& process, const std::wstring& text_part, int button) {
  Window box;
  const auto found = process.WaitForWindow(WindowMatch::Dialog(kUninstallCaption), kWaitMs, &box);
  ASSERT_TRUE(found.ok) << found.message;
  std::wstring shown;
  ASSERT_TRUE(box.ControlText(windriver::kMessageBoxTextId, &shown).ok);
  EXPECT_NE(shown.find(text_part), std::wstring::npos) << windriver::ToUtf8(shown);
  ASSERT_TRUE(box.Click(button).ok);
  ASSERT_TRUE(box.WaitUntilGone(kWaitMs).ok);
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += char(c);  // ASCII paths only
  return out;
}

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The names scheduled for deletion at restart, "\\??\\" forms as recorded.
std::wstring PendingDeletions() {
  std::wstring value(32768, L'\0');
  DWORD size = DWORD(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   &value[0], &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

void RestorePendingDeletions(const std::wstring& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (value.empty()) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  } else {
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   DWORD(value.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// A program folder named name in scratch, with the built uninstaller in it.
::testing::AssertionResult MakeProgramFolder(const ScratchFolder& scratch, const std::wstring& name,
                                             std::wstring* folder, std::wstring* program) {
  *folder = scratch.MakeFolder(name);
  *program = *folder + L"\\uninstall.exe";
  if (!CopyFileW(WinePath(ZVX_UNINSTALL_PATH).c_str(), program->c_str(), FALSE)) {
    return ::testing::AssertionFailure() << "uninstall.exe not copied";
  }
  return ::testing::AssertionSuccess();
}

TEST(UninstallRun, SilentRunDeletesTheListAndThenTheProgramFolder) {
  ScratchFolder scratch;
  std::wstring program_folder, program;
  ASSERT_TRUE(MakeProgramFolder(scratch, L"Zorvex", &program_folder, &program));
  CreateDirectoryW((program_folder + L"\\Formats").c_str(), nullptr);
  ASSERT_TRUE(WriteText(program_folder + L"\\Zorvex.exe", "x"));
  ASSERT_TRUE(WriteText(program_folder + L"\\Formats\\zvxfmt.dll", "x"));
  ASSERT_TRUE(WriteText(program_folder + L"\\readonly.txt", "x"));
  SetFileAttributesW((program_folder + L"\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // What hostile entries aim at.
  const std::wstring outside = scratch.MakeFolder(L"outside");
  ASSERT_TRUE(WriteText(scratch / L"outside.txt", "keep"));
  ASSERT_TRUE(WriteText(outside + L"\\victim.txt", "keep"));
  ASSERT_TRUE(WriteText(outside + L"\\long.txt", "keep"));
  // A folder link out of the program folder (a Unix symbolic link under Wine).
  ASSERT_TRUE(
      CreateSymbolicLinkW((program_folder + L"\\outlink").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
  ASSERT_NE(GetFileAttributesW((program_folder + L"\\outlink").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  const std::string list =
      "Formats\r\nFormats\\zvxfmt.dll\r\nZorvex.exe\r\nreadonly.txt\r\n"
      "..\\outside.txt\r\n" +
      Narrow(outside) +
      "\\victim.txt\r\nC:\\x\r\n"
      "\\\\server\\share\\x\r\n" +
      std::string(259, 'a') +
      "..\\outside\\long.txt\r\n"
      "outlink\\victim.txt\r\noutlink\r\nuninstall.exe\r\nUninstall.lst\r\n";
  ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", list));

  Process process;
  ASSERT_TRUE(Start(program, L"/s", scratch.path(), &process));
  ASSERT_TRUE(ExitsWith(process, 0));
  // The process is still held: its job would end the batch.
  EXPECT_TRUE(GoneWithin(program_folder, kWaitMs)) << "left: " << scratch.List(program_folder).size() << " names";
  EXPECT_TRUE(BatchFolderGoneWithin(process.pid(), kWaitMs));
  EXPECT_TRUE(Exists(scratch / L"outside.txt"));
  EXPECT_TRUE(Exists(outside + L"\\victim.txt"));
  EXPECT_TRUE(Exists(outside + L"\\long.txt"));
}

// Batch files expand % even between quotes, and the batch is read in the
// console's code page: U+FF02, turned into a quote by best fit, would end the
// quoting and run the rest of the name elevated; a name outside the code page
// would turn into "?" wildcards. Each folder must still be the one the batch
// deletes, and nothing else may run (names the console cannot hold go in
// their short form, which Wine makes for every long name).
TEST(UninstallRun, FolderNamesTheBatchMustCarryExactlyRunNothingAndStillGo) {
  for (const wchar_t* name : {L"100%Tools %windir% & ^x", L"Zvx\uFF02 & md pwned & \uFF02x",
                              L"\u0417\u043E\u0440\u0432\u0435\u043A\u0441 %x%"}) {
    SCOPED_TRACE(windriver::ToUtf8(name));
    ScratchFolder scratch;
    std::wstring program_folder, program;
    ASSERT_TRUE(MakeProgramFolder(scratch, name, &program_folder, &program));
    ASSERT_TRUE(WriteText(program_folder + L"\\Zorvex.exe", "x"));
    ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", "Zorvex.exe\r\n"));
    Process process;
    ASSERT_TRUE(Start(program, L"/s", scratch.path(), &process));
    ASSERT_TRUE(ExitsWith(process, 0));
    EXPECT_TRUE(GoneWithin(program_folder, kWaitMs)) << "left: " << scratch.List(program_folder).size() << " names";
    EXPECT_TRUE(BatchFolderGoneWithin(process.pid(), kWaitMs));
    EXPECT_FALSE(Exists(scratch / L"pwned"));
  }
}

// The system drops a trailing space from a path's last name, so a batch
// naming such a folder as it is would remove its trimmed twin instead. (A
// trailing dot cannot be tried here: Wine drops it from the program's own
// path before the program sees it.)
TEST(UninstallRun, AFolderNameEndingInASpaceGoesAndItsTwinStays) {
  const std::wstring name = L"Zvx ";
  ScratchFolder scratch;
  const std::wstring twin = scratch.MakeFolder(L"Zvx");
  const std::wstring program_folder = scratch / name;
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + program_folder).c_str(), nullptr));
  const std::wstring program = program_folder + L"\\uninstall.exe";
  ASSERT_TRUE(CopyFileW(WinePath(ZVX_UNINSTALL_PATH).c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(WriteText(program_folder + L"\\Zorvex.exe", "x"));
  ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", "Zorvex.exe\r\n"));
  const std::wstring pending = PendingDeletions();
  Process process;
  ASSERT_TRUE(Start(program, L"/s", scratch.path(), &process));
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_TRUE(BatchFolderGoneWithin(process.pid(), kWaitMs));
  EXPECT_TRUE(Exists(twin)) << "the batch removed another folder";
  EXPECT_FALSE(Exists(program)) << "the program stayed";
  const bool folder_gone = GoneWithin(L"\\\\?\\" + program_folder, kWaitMs);
  const bool restart = PendingDeletions().find(name + L'\0') != std::wstring::npos;
  EXPECT_TRUE(folder_gone || restart) << "the folder stays for good";
  RestorePendingDeletions(pending);
  RemoveDirectoryW((L"\\\\?\\" + program_folder).c_str());
}

// COMSPEC comes from the user's environment, which the user can set for the
// elevated uninstall too: the interpreter is the system folder's own.
TEST(UninstallRun, TheInterpreterIsTheSystemsWhateverComspecSays) {
  ScratchFolder scratch;
  std::wstring program_folder, program;
  ASSERT_TRUE(MakeProgramFolder(scratch, L"Zorvex", &program_folder, &program));
  ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", "uninstall.exe\r\n"));
  // Both stand-ins log to "ZvxExtInstaller.log" beside themselves when run:
  // one named by COMSPEC, one where an unquoted path with spaces would lead.
  const std::wstring interpreter_folder = scratch.MakeFolder(L"Program Files");
  ASSERT_TRUE(
      CopyFileW(WinePath(ZVX_LOGGING_PROGRAM_PATH).c_str(), (interpreter_folder + L"\\cmd.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(WinePath(ZVX_LOGGING_PROGRAM_PATH).c_str(), (scratch / L"Program.exe").c_str(), FALSE));

  LaunchOptions options;
  options.output_file = scratch / L"output.txt";
  options.command_line = windriver::QuoteArgument(program) + L" /s";
  options.working_directory = scratch.path();
  options.environment = {{L"sfxcmd", L""}, {L"sfxname", L""}, {L"COMSPEC", interpreter_folder + L"\\cmd.exe"}};
  Process process;
  ASSERT_TRUE(Process::Start(options, &process).ok);
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_TRUE(GoneWithin(program_folder, kWaitMs));
  EXPECT_TRUE(BatchFolderGoneWithin(process.pid(), kWaitMs));
  EXPECT_FALSE(Exists(interpreter_folder + L"\\ZvxExtInstaller.log")) << "the COMSPEC program ran";
  EXPECT_FALSE(Exists(scratch / L"ZvxExtInstaller.log")) << "C:\\...\\Program.exe ran";
}

// The system's conversion for the batch: exact or refused, never best fit.
TEST(ConsoleText, OnlyExactConversionsPass) {
  SystemConsoleText console;
  const struct {
    const char16_t* text;
    bool exact;
  } cases[] = {
      {u"C:\\Program Files\\Zorvex %^&!", true},
      {u"caf\u00E9", true},      // in code page 437
      {u"a\uFF02b", false},      // best fit would give a quote
      {u"\u0416", false},        // not in 437
      {u"\u00C5\u030A", false},  // no single 437 byte stands for the pair
  };
  for (const auto& c : cases) {
    NarrowString bytes;
    EXPECT_EQ(console.Encode(c.text, bytes), c.exact) << windriver::ToUtf8(reinterpret_cast<const wchar_t*>(c.text));
  }
  ASSERT_EQ(GetOEMCP(), 437u);
}

TEST(UninstallRun, AFileInUseIsDeletedAtRestartWithTheZorvexFolder) {
  ScratchFolder scratch;
  std::wstring program_folder, program;
  ASSERT_TRUE(MakeProgramFolder(scratch, L"Zorvex", &program_folder, &program));
  const std::wstring locked = program_folder + L"\\Zorvex.exe";
  ASSERT_TRUE(WriteText(locked, "x"));
  ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", "Zorvex.exe\r\n"));
  const std::wstring pending_before = PendingDeletions();
  // Open without sharing deletion: neither deleting nor renaming can succeed.
  HANDLE in_use = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in_use, INVALID_HANDLE_VALUE);

  Process process;
  ASSERT_TRUE(Start(program, L"", scratch.path(), &process));
  ASSERT_NO_FATAL_FAILURE(AnswerBox(process, L"继续卸载 Zorvex？", IDYES));
  ASSERT_NO_FATAL_FAILURE(AnswerBox(process, L"您需要重新启动 Windows 才能完全卸载 Zorvex。", IDOK));
  ASSERT_TRUE(ExitsWith(process, 0));
  const std::wstring pending = PendingDeletions();
  // The batch deletes the program; the folder stays for the restart.
  EXPECT_TRUE(GoneWithin(program, kWaitMs));
  EXPECT_TRUE(BatchFolderGoneWithin(process.pid(), kWaitMs));
  CloseHandle(in_use);
  RestorePendingDeletions(pending_before);

  EXPECT_TRUE(Exists(locked));
  EXPECT_NE(pending.find(L"\\??\\" + locked + L'\0'), std::wstring::npos);
  EXPECT_NE(pending.find(L"\\??\\" + program_folder + L'\0'), std::wstring::npos);
  EXPECT_FALSE(Exists(program_folder + L"\\Uninstall.lst"));
}

TEST(UninstallRun, WithoutAListNothingChanges) {
  ScratchFolder scratch;
  std::wstring program_folder, program;
  ASSERT_TRUE(MakeProgramFolder(scratch, L"Zorvex", &program_folder, &program));
  ASSERT_TRUE(WriteText(program_folder + L"\\Zorvex.exe", "x"));
  {
    SCOPED_TRACE("the user answers No");
    ASSERT_TRUE(WriteText(program_folder + L"\\Uninstall.lst", "Zorvex.exe\r\n"));
    Process process;
    ASSERT_TRUE(Start(program, L"", scratch.path(), &process));
    ASSERT_NO_FATAL_FAILURE(AnswerBox(process, L"继续卸载 Zorvex？", IDNO));
    ASSERT_TRUE(ExitsWith(process, 0));
    EXPECT_EQ(scratch.List(program_folder).size(), 3u);
    DeleteFileW((program_folder + L"\\Uninstall.lst").c_str());
  }
  for (const wchar_t* arguments : {L"/s", L""}) {
    SCOPED_TRACE(arguments[0] ? "silent" : "asked first");
    Process process;
    ASSERT_TRUE(Start(program, arguments, scratch.path(), &process));
    if (!arguments[0]) {
      ASSERT_NO_FATAL_FAILURE(AnswerBox(process, L"继续卸载 Zorvex？", IDYES));
    }
    ASSERT_NO_FATAL_FAILURE(AnswerBox(process, L"无法打开列表文件 Uninstall.lst", IDOK));
    ASSERT_TRUE(ExitsWith(process, 0));
    EXPECT_EQ(scratch.List(program_folder), (std::vector<std::wstring>{L"uninstall.exe", L"Zorvex.exe"}));
  }
}

// ---- Setup dialogs --------------------------------------------------------

DWORD ReadDword(const wchar_t* key, const wchar_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof value;
  const std::wstring full = std::wstring(L"Software\\Zorvex\\") + key;
  if (RegGetValueW(HKEY_CURRENT_USER, full.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return fallback;
  }
  return value;
}

std::wstring ReadString(const wchar_t* key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  const std::wstring full = std::wstring(L"Software\\Zorvex\\") + key;
  RegGetValueW(HKEY_CURRENT_USER, full.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size);
  return value;
}

// The user's settings of the prefix, removed before and after each case.
class CleanSettings : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex"); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex"); }

  IntegrationGuard guard_;  // setup registers for real
  ScratchFolder scratch_;
  std::wstring program_ = WinePath(ZVX_UNINSTALL_PATH);
};

bool IsChecked(const Window& window, int id) {
  return SendMessageW(GetDlgItem(window.hwnd(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Clicks are posted: waits until the dialog has acted on them.
bool BecomesChecked(const Window& window, int id, bool checked) {
  const ULONGLONG end = GetTickCount64() + 5000;
  while (IsChecked(window, id) != checked) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

TEST_F(CleanSettings, SetupDialogsSaveWhatTheUserChose) {
  Process process;
  ASSERT_TRUE(Start(program_, L"-setup", scratch_.path(), &process));
  Window setup;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"Zorvex Setup"), kWaitMs, &setup).ok);
  // Nothing stored: every type but JAR, the program group, shell extension and icons.
  EXPECT_TRUE(IsChecked(setup, 5101));
  EXPECT_FALSE(IsChecked(setup, 5111));
  EXPECT_FALSE(IsChecked(setup, 5119));
  EXPECT_TRUE(IsChecked(setup, 5121));
  std::wstring help;
  ASSERT_TRUE(setup.ControlText(5127, &help).ok);
  EXPECT_EQ(help.rfind(L"    这些选项控制 Zorvex 与 Windows 的集成。", 0), 0u);
  // Toggle all: one unchecked (JAR), so all get checked; again, all unchecked.
  ASSERT_TRUE(setup.Click(5126).ok);
  EXPECT_TRUE(BecomesChecked(setup, 5111, true));
  ASSERT_TRUE(setup.Click(5126).ok);
  EXPECT_TRUE(BecomesChecked(setup, 5101, false));
  ASSERT_TRUE(setup.SetChecked(5101, true).ok);
  EXPECT_FALSE(IsChecked(setup, 5102));
  ASSERT_TRUE(setup.SetChecked(5119, true).ok);
  // The shell-extension box drives the boxes that depend on it.
  ASSERT_TRUE(setup.SetChecked(5122, false).ok);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(setup.hwnd(), 5123)));
  EXPECT_TRUE(IsChecked(setup, 5124));
  ASSERT_TRUE(setup.SetChecked(5122, true).ok);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(setup.hwnd(), 5124)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(setup.hwnd(), 5125)));  // not Windows 11

  ASSERT_TRUE(setup.Click(5128).ok);
  Window items;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"选择关联菜单项目"), kWaitMs, &items).ok);
  std::wstring masks;
  ASSERT_TRUE(items.WaitForText(127, L"*.iso", 2000).ok);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(items.hwnd(), 113)));  // the classic menu
  EXPECT_FALSE(IsChecked(items, 111));
  ASSERT_TRUE(items.SetChecked(111, true).ok);
  ASSERT_TRUE(items.SetChecked(101, false).ok);
  ASSERT_TRUE(items.SetText(127, L"*.iso;*.img").ok);
  ASSERT_TRUE(items.Click(IDOK).ok);
  ASSERT_TRUE(items.WaitUntilGone(kWaitMs).ok);
  // Saved at once, before the integration dialog's OK.
  EXPECT_EQ(ReadDword(L"Setup\\MenuItems", L"Test", 7), 1u);
  EXPECT_EQ(ReadDword(L"Setup\\MenuItems", L"ExtrTo", 7), 0u);
  EXPECT_EQ(ReadString(L"Setup\\MenuItems", L"AlwaysArc"), L"*.iso;*.img");

  ASSERT_TRUE(setup.Click(IDOK).ok);
  ASSERT_TRUE(setup.WaitUntilGone(kWaitMs).ok);
  Window done;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"Zorvex 安装"), kWaitMs, &done).ok);
  std::wstring info;
  ASSERT_TRUE(done.ControlText(5101, &info).ok);
  EXPECT_EQ(info.rfind(L"Zorvex 已成功安装到该文件夹:\r\n", 0), 0u) << windriver::ToUtf8(info);
  ASSERT_TRUE(done.Click(IDOK).ok);
  ASSERT_TRUE(ExitsWith(process, 0));

  EXPECT_EQ(ReadDword(L"Setup\\.zvx", L"Set", 7), 1u);
  EXPECT_EQ(ReadDword(L"Setup\\.zip", L"Set", 7), 0u);
  EXPECT_EQ(ReadDword(L"Setup\\.001", L"Set", 7), 0u);
  EXPECT_EQ(ReadDword(L"Setup\\Links", L"Desktop", 7), 1u);
  EXPECT_EQ(ReadDword(L"Setup", L"ShellExt", 7), 1u);
}

// The system's help viewer replaced by the stand-in that logs what it is
// asked to show; put back at the end.
class HelpViewerStandIn {
  static constexpr const wchar_t* kOverrides = L"Software\\Wine\\AppDefaults\\uninstall.exe\\DllOverrides";

 public:
  HelpViewerStandIn() {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    viewer_ = std::wstring(system, length) + L"\\hhctrl.ocx";
    saved_ = viewer_ + L".zvxsaved";
    ok_ = MoveFileW(viewer_.c_str(), saved_.c_str()) &&
          CopyFileW(WinePath(ZVX_HELP_VIEWER_PATH).c_str(), viewer_.c_str(), TRUE);
    // Wine loads its own viewer unless told to take the file for this program.
    had_app_defaults_ = RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults");
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      ok_ = false;
      return;
    }
    const wchar_t native[] = L"native";
    ok_ = ok_ && RegSetValueExW(key, L"hhctrl.ocx", 0, REG_SZ, reinterpret_cast<const BYTE*>(native), sizeof native) ==
                     ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~HelpViewerStandIn() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\uninstall.exe");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\uninstall.exe");
    if (!had_app_defaults_) RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults");
    DeleteFileW(viewer_.c_str());
    MoveFileW(saved_.c_str(), viewer_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::wstring viewer_, saved_;
  bool ok_ = false;
  bool had_app_defaults_ = false;
};

// Waits until the log has that many lines.
std::vector<std::string> HelpRequests(const std::wstring& log, std::size_t count) {
  std::vector<std::string> lines;
  const ULONGLONG end = GetTickCount64() + 5000;
  for (;;) {
    lines.clear();
    std::string text = ReadText(log), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
    if (lines.size() >= count || GetTickCount64() > end) return lines;
    Sleep(20);
  }
}

TEST_F(CleanSettings, HelpAsksForTheDialogsTopic) {
  HelpViewerStandIn viewer;
  ASSERT_TRUE(viewer.ok());
  const std::wstring log = scratch_ / L"help.log";
  LaunchOptions options;
  options.command_line = windriver::QuoteArgument(program_) + L" -setup";
  options.working_directory = scratch_.path();
  options.output_file = scratch_ / L"output.txt";
  options.environment = {{L"sfxcmd", L""}, {L"sfxname", L""}, {L"ZVX_HELP_LOG", log}};
  Process process;
  ASSERT_TRUE(Process::Start(options, &process).ok);
  Window setup;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"Zorvex Setup"), kWaitMs, &setup).ok);
  ASSERT_TRUE(setup.Click(IDHELP).ok);
  const std::string chm = windriver::ToUtf8(WinePath(ZVX_UNINSTALL_PATH));
  const std::string help_file = chm.substr(0, chm.find_last_of('\\') + 1) + "zorvex.chm";
  EXPECT_EQ(HelpRequests(log, 1), (std::vector<std::string>{"0 " + help_file + "::/html/HELPIntegrationSettings.htm"}));
  ASSERT_TRUE(setup.Click(5128).ok);
  Window items;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"选择关联菜单项目"), kWaitMs, &items).ok);
  ASSERT_TRUE(items.Click(IDHELP).ok);
  const std::vector<std::string> requests = HelpRequests(log, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], "0 " + help_file + "::/html/HELPContextItems.htm");
  ASSERT_TRUE(items.Click(IDCANCEL).ok);
  ASSERT_TRUE(items.WaitUntilGone(kWaitMs).ok);
  ASSERT_TRUE(setup.Command(IDCANCEL).ok);
  ASSERT_TRUE(ExitsWith(process, 1));
}

TEST_F(CleanSettings, CancelSavesNothing) {
  Process process;
  ASSERT_TRUE(Start(program_, L"-setup", scratch_.path(), &process));
  Window setup;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"Zorvex Setup"), kWaitMs, &setup).ok);
  ASSERT_TRUE(setup.Click(5128).ok);
  Window items;
  ASSERT_TRUE(process.WaitForWindow(WindowMatch::Dialog(L"选择关联菜单项目"), kWaitMs, &items).ok);
  ASSERT_TRUE(items.SetChecked(111, true).ok);
  ASSERT_TRUE(items.Click(IDCANCEL).ok);
  ASSERT_TRUE(items.WaitUntilGone(kWaitMs).ok);
  ASSERT_TRUE(setup.SetChecked(5101, false).ok);
  ASSERT_TRUE(setup.Command(IDCANCEL).ok);
  ASSERT_TRUE(ExitsWith(process, 1));
  EXPECT_EQ(ReadDword(L"Setup\\MenuItems", L"Test", 7), 7u);
  EXPECT_EQ(ReadDword(L"Setup\\.zvx", L"Set", 7), 7u);
}

TEST_F(CleanSettings, SilentSetupAppliesTheInitialStatesWithoutWaiting) {
  Process process;
  ASSERT_TRUE(Start(program_, L"-setup -s -initA01D1", scratch_.path(), &process));
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_EQ(ReadDword(L"Setup\\.zvx", L"Set", 7), 0u);
  EXPECT_EQ(ReadDword(L"Setup\\.zip", L"Set", 7), 1u);
  EXPECT_EQ(ReadDword(L"Setup\\Links", L"Desktop", 7), 1u);
}

}  // namespace
}  // namespace zvx
