// Setup and removal against the real registry of the Wine prefix: the
// uninstall.exe of the build run with -setup -s, the removal in this
// process. Every test leaves the registry and the shortcut folders as it
// found them (IntegrationGuard).
#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/win_text.h"
#include "tests/configurator/registry_guard.h"
#include "tests/configurator/wine_run_support.h"
#include "tests/windriver/windriver.h"
#include "uninstall/associations.h"
#include "uninstall/integration.h"
#include "uninstall/integration_host_win.h"
#include "uninstall/integration_settings.h"
#include "uninstall/integration_win.h"
#include "uninstall/settings_store.h"
#include "uninstall/shortcuts_win.h"

namespace zvx {
namespace {

using windriver::LaunchOptions;
using windriver::Process;
using windriver::WinePath;

// Runs the archiver's setup and removal against the real registry and shortcut folders of a Wine
// prefix, then reads back what each step wrote and what it restored. Installation copies the built
// uninstall.exe into a scratch program folder beside the files it registers. It runs that copy
// either with -setup -s and an -init choice string from InitSpec, or silently as the uninstaller
// after writing Uninstall.lst. Snapshot and WholeRegistry save registry trees as text lines so
// that Difference can show anything a run left changed. PreviousOwner and values planted in the
// user's keys give setup foreign owners to take over and hand back. The remaining tests call
// RemoveIntegration, ApplyIntegrationWith and RemoveIntegrationWith in this process and check the
// results through Value, Exists and ReadLink.
constexpr DWORD kWaitMs = 20000;
// The two class ids the tests expect for the shell extension: kClass64 in the default view and
// under the shellex handlers, kClass32 only in the 32-bit view, as the rows in
// SetupWritesWhatTheChoiceSays check.
const wchar_t kClass32[] = L"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D01}";
const wchar_t kClass64[] = L"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D02}";
// The App Paths key is expected in both the default and the 32-bit view, and it and the uninstall
// entry must be gone after each removal.
const wchar_t kAppPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe";
const wchar_t kUninstallEntry[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvex archiver";

// A value as text ("<none>" when missing, decimal for a DWORD).
std::wstring Value(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS) return L"<none>";
  DWORD type = 0;
  // The buffer starts zeroed and the size handed over is two bytes short. Any string of up to 2046
  // bytes therefore keeps a wide null after it, even when it was stored without one.
  BYTE data[2048] = {};
  DWORD size = sizeof(data) - 2;
  const LONG result = RegQueryValueExW(handle, name, nullptr, &type, data, &size);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS) return L"<none>";
  // Only REG_DWORD becomes a number, e.g. a stored 1 reads as L"1". Every other type, binary
  // included, is read as wide text up to its first null.
  if (type == REG_DWORD) return std::to_wstring(*reinterpret_cast<DWORD*>(data));
  return reinterpret_cast<const wchar_t*>(data);
}

void SetText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY handle = nullptr;
  // A failing ASSERT here returns from this helper only, which marks the current test failed while
  // its caller goes on.
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr), ERROR_SUCCESS);
  // The size counts the terminating null: L"Other.zip" has 9 characters, so (9 + 1) * 2 = 20
  // bytes.
  RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 DWORD((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // The buffer starts zeroed, so a failed lookup gives an empty path rather than garbage.
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

// The shortcut places setup uses on this system (Windows Vista and later).
struct ShortcutPlaces {
  // Each path is computed when a ShortcutPlaces is built. desktop and start_menu name single links
  // in the common folders, while the two groups are folders, one per user and one common, that
  // should hold group_entries.
  std::wstring desktop = Folder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Zorvex.lnk";
  std::wstring start_menu = Folder(CSIDL_COMMON_STARTMENU) + L"\\Zorvex.lnk";
  std::wstring user_group = Folder(CSIDL_PROGRAMS) + L"\\Zorvex";
  std::wstring common_group = Folder(CSIDL_COMMON_PROGRAMS) + L"\\Zorvex";
  // All four links are expected in both groups when programs are chosen. PlacesPropertiesAndGroups
  // deletes Zvx.txt and then expects the third entry to be absent, so the set depends on the files
  // in the program folder.
  std::vector<std::wstring> group_entries = {L"Zorvex.lnk", L"Zorvex 帮助.lnk", L"控制台 ZVX 手册.lnk",
                                             L"最新版本的更新.lnk"};
};

// An installed archiver: the configurator and the files it registers.
class Installation {
 public:
  Installation() {
    // Setup and the uninstaller run in work_, except where Setup is asked to start in the program
    // folder.
    folder_ = scratch_.MakeFolder(L"program");
    work_ = scratch_.MakeFolder(L"work");
    program_ = folder_ + L"\\uninstall.exe";
    // The build's uninstall.exe is copied rather than run in place because Uninstall waits for the
    // program folder to disappear. FALSE lets the copy overwrite an existing file.
    ok_ = CopyFileW(WinePath(ZVX_UNINSTALL_PATH).c_str(), program_.c_str(), FALSE) != FALSE;
    // The files setup registers or links to. The && stops at the first failed write, and ok_ stays
    // false from then on.
    for (const wchar_t* name :
         {L"Zorvex.exe", L"zvxext.dll", L"zvxext32.dll", L"Zorvex.chm", L"Zvx.txt", L"WhatsNew.txt"}) {
      ok_ = ok_ && WriteText(folder_ + L"\\" + name, "stand-in");
    }
  }
  bool ok() const { return ok_; }
  const std::wstring& folder() const { return folder_; }
  const std::wstring& program() const { return program_; }
  const std::wstring& work() const { return work_; }
  const ScratchFolder& scratch() const { return scratch_; }

  // The installer's list of every file now in the program folder, then the
  // uninstaller run silently from there; waits until the folder is gone.
  ::testing::AssertionResult Uninstall() const {
    std::string list;
    WIN32_FIND_DATAW data;
    // Only plain files are listed, one UTF-8 name per CRLF line, and subfolders are skipped.
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return ::testing::AssertionFailure() << "no program folder";
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) list += windriver::ToUtf8(data.cFileName) + "\r\n";
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Uninstall.lst is written only after the listing, so it cannot appear in it and is appended
    // by hand.
    list += "Uninstall.lst\r\n";
    if (!WriteText(folder_ + L"\\Uninstall.lst", list)) return ::testing::AssertionFailure() << "no list";
    LaunchOptions options;
    // The program is started from the work folder, which is not the program folder it is expected
    // to delete.
    options.command_line = windriver::QuoteArgument(program_) + L" /s";
    options.working_directory = work_;
    options.output_file = scratch_ / L"output.txt";
    Process process;
    if (!Process::Start(options, &process).ok) return ::testing::AssertionFailure() << "not started";
    // ExitsWith checks for exit code 0, and its failure message is passed up unchanged.
    const auto exited = ExitsWith(process, 0);
    if (!exited) return exited;
    // Checked only after the exit, with up to kWaitMs (20 s) of polling. The failure text repeats
    // the list the uninstaller was given.
    if (!GoneWithin(folder_, kWaitMs)) {
      return ::testing::AssertionFailure() << "the program folder is still there: " << list;
    }
    // The leftover batch folder is looked up by the uninstaller's process id.
    if (!BatchFolderGoneWithin(process.pid(), kWaitMs)) return ::testing::AssertionFailure() << "batch folder left";
    return ::testing::AssertionSuccess();
  }

  // sfxname: the installer's archive; in the program folder: started there, as installers do.
  ::testing::AssertionResult Setup(const std::wstring& init_spec, const std::wstring& sfxname = L"",
                                   bool in_program_folder = false) const {
    LaunchOptions options;
    // init_spec follows -init with no space. With three groups, for example, InitSpec({1}, true,
    // false, false, true) gives -initA010D1M0P0S1.
    options.command_line = windriver::QuoteArgument(program_) + L" -setup -s -init" + init_spec;
    options.working_directory = in_program_folder ? folder_ : work_;
    // sfxcmd is always set empty and sfxname to the given path, empty by default. In RoundTrip's
    // InstallerSettingsFile case it names a file beside a zorvex.ini, which is then expected in
    // the program folder.
    options.environment = {{L"sfxcmd", L""}, {L"sfxname", sfxname}};
    options.output_file = scratch_ / L"output.txt";
    Process process;
    auto status = Process::Start(options, &process);
    if (!status.ok) return ::testing::AssertionFailure() << status.message;
    // 0xBAD only marks "no code read". Any code other than 0 fails, with the code in the message.
    DWORD code = 0xBAD;
    // Unlike Uninstall, nothing is polled after the exit: setup's registry and shortcut work is
    // checked right away by the callers.
    status = process.WaitForExit(kWaitMs, &code);
    if (!status.ok) return ::testing::AssertionFailure() << status.message;
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
    return ::testing::AssertionSuccess();
  }

 private:
  ScratchFolder scratch_;
  std::wstring folder_, work_, program_;
  // Stays false unless the copy and every file write in the constructor succeeded; tests assert
  // ok() before using the folder.
  bool ok_ = false;
};

// Every key and value below root\path, as the registry saves them (Wine's
// text form, both registry views: Wow6432Node is an ordinary subkey there),
// less the modification times Wine keeps with each key. Empty when the key
// cannot be saved.
std::vector<std::wstring> Snapshot(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> lines;
  // Computed once per process: SE_BACKUP_NAME is enabled in the process token, which RegSaveKeyW
  // needs. If that fails, every Snapshot returns an empty list.
  static const bool may_save = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool ok = LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid) &&
                    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
    return ok;
  }();
  // Each call saves into a fresh scratch folder because RegSaveKeyW fails when the target file
  // already exists.
  ScratchFolder scratch;
  const std::wstring file = scratch / L"saved.reg";
  HKEY key = nullptr;
  // A key that cannot be opened also yields an empty list, which Difference and WholeRegistry
  // treat as a failed save.
  if (!may_save || RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return lines;
  const LONG saved = RegSaveKeyW(key, file.c_str(), nullptr);
  RegCloseKey(key);
  if (saved != ERROR_SUCCESS) return lines;
  std::istringstream in(ReadText(file));
  std::string line;
  while (std::getline(in, line)) {
    // Wine's per-key time lines are dropped, so a key that was only rewritten does not show as a
    // difference.
    if (line.rfind("#time=", 0) == 0) continue;
    // Anything after the last closing bracket of a key line is cut, so a line such as
    // "[Software\\Zorvex] 1234" compares as "[Software\\Zorvex]".
    if (!line.empty() && line[0] == '[') line = line.substr(0, line.rfind(']') + 1);
    lines.push_back(std::wstring(line.begin(), line.end()));  // the file is ASCII with escapes
  }
  return lines;
}

// Lines only in a or only in b, marked "-" and "+".
std::string Difference(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
  // Fewer than 4 lines on either side counts as a failed save. Returning text then makes an
  // EXPECT_EQ against "" fail instead of passing on two empty lists.
  if (a.size() < 4 || b.size() < 4) return "the registry could not be saved";
  if (a == b) return "";
  // set_difference needs sorted input and counts duplicates, so a line present twice before and
  // once after shows once with "-".
  std::vector<std::wstring> sorted_a = a, sorted_b = b, only_a, only_b;
  std::sort(sorted_a.begin(), sorted_a.end());
  std::sort(sorted_b.begin(), sorted_b.end());
  std::set_difference(sorted_a.begin(), sorted_a.end(), sorted_b.begin(), sorted_b.end(), std::back_inserter(only_a));
  std::set_difference(sorted_b.begin(), sorted_b.end(), sorted_a.begin(), sorted_a.end(), std::back_inserter(only_b));
  std::string out;
  for (const auto& line : only_a) out += "- " + windriver::ToUtf8(line) + "\n";
  for (const auto& line : only_b) out += "+ " + windriver::ToUtf8(line) + "\n";
  // Unequal lists with nothing only on one side differ just in order, e.g. {x, y} against {y, x}.
  // That still fails a comparison with "".
  return out.empty() ? "the same lines in another order" : out;
}

// .zip and .7z owned by another archiver, with type, perceived type and
// "New" entries; removed again at the end.
class PreviousOwner {
 public:
  PreviousOwner() {
    // If any of the three keys already exists, nothing is planted or removed. PreviousOwnerRun and
    // RoundTrip then fail on was_present().
    present_ = RegistryKeyExists(HKEY_CLASSES_ROOT, L".zip") || RegistryKeyExists(HKEY_CLASSES_ROOT, L".7z") ||
               RegistryKeyExists(HKEY_CLASSES_ROOT, L".rev");
    if (present_) return;
    // Each extension gets a default class, a content type, a perceived type and a ShellNew entry,
    // all of which the removal tests expect to find again afterwards.
    SetText(HKEY_CLASSES_ROOT, L".zip", L"", L"Other.zip");
    SetText(HKEY_CLASSES_ROOT, L".zip", L"Content Type", L"application/zip");
    SetText(HKEY_CLASSES_ROOT, L".zip", L"PerceivedType", L"compressed");
    SetText(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"NullFile", L"");
    SetText(HKEY_CLASSES_ROOT, L".7z", L"", L"Other.7z");
    SetText(HKEY_CLASSES_ROOT, L".7z", L"Content Type", L"application/x-7z-compressed");
    SetText(HKEY_CLASSES_ROOT, L".7z", L"PerceivedType", L"compressed");
    SetText(HKEY_CLASSES_ROOT, L".7z\\ShellNew", L"FileName", L"C:\\Other\\empty.7z");
    // Only Other.zip gets a class key with an open command; Other.7z and Other.rev are named as
    // classes but never created.
    SetText(HKEY_CLASSES_ROOT, L"Other.zip\\shell\\open\\command", L"", L"other.exe \"%1\"");
    // A "New" entry with more than a file name, and other programs' lists.
    const BYTE data[] = {0x50, 0x4B, 0x05, 0x06, 0x00, 0xFF};
    HKEY handle = nullptr;
    // Written by hand because SetText stores only REG_SZ. If the key cannot be opened, these two
    // values are simply left out.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L".zip\\ShellNew", 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(handle, L"Data", 0, REG_BINARY, data, sizeof data);
      const DWORD flags = 0x21;
      RegSetValueExW(handle, L"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
      RegCloseKey(handle);
    }
    SetText(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"ItemName", L"@other.dll,-12");
    SetText(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"IconPath", L"C:\\Other\\zip.ico");
    SetText(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"Command", L"other.exe /new \"%1\"");
    SetText(HKEY_CLASSES_ROOT, L".zip\\ShellNew\\Config", L"NoExtension", L"");
    SetText(HKEY_CLASSES_ROOT, L".zip\\OpenWithProgids", L"Other.zip", L"");
    SetText(HKEY_CLASSES_ROOT, L".7z\\OpenWithProgids", L"Other.7z", L"");
    SetText(HKEY_CLASSES_ROOT, L".rev", L"", L"Other.rev");
    // A class of the user's own.
    SetText(HKEY_CURRENT_USER, L"Software\\Classes\\.cab", L"", L"Mine.cab");
  }
  ~PreviousOwner() {
    if (present_) return;
    // Whole trees are deleted, so anything setup left beneath these keys goes with them.
    for (const wchar_t* key : {L".zip", L".7z", L"Other.zip", L".rev"}) DeleteRegistryTree(HKEY_CLASSES_ROOT, key);
    DeleteRegistryTree(HKEY_CURRENT_USER, L"Software\\Classes\\.cab");
  }
  // The keys were there before the test: it cannot own them.
  bool was_present() const { return present_; }

 private:
  bool present_ = false;
};

// "A" and one digit per group, then the shortcut and shell-extension letters.
std::wstring InitSpec(const std::vector<int>& groups, bool desktop, bool start_menu, bool programs, bool shell) {
  // Group i gets '1' when i appears in groups, in group order. Other indices are ignored and
  // duplicates count once. With three groups, InitSpec({0, 2}, true, false, false, true) gives
  // A101D1M0P0S1.
  std::wstring spec = L"A";
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    spec += std::find(groups.begin(), groups.end(), int(i)) != groups.end() ? L'1' : L'0';
  }
  spec += std::wstring(L"D") + (desktop ? L'1' : L'0') + L"M" + (start_menu ? L'1' : L'0') + L"P" +
          (programs ? L'1' : L'0') + L"S" + (shell ? L'1' : L'0');
  return spec;
}

// Setup over another program's .zip and .7z in a clean prefix, with the
// registry as it was before kept for comparison.
class PreviousOwnerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members are built before SetUp, so by now the owner has already been planted and is part of
    // the snapshots below.
    ASSERT_TRUE(guard.clean()) << "archiver keys are left over from an earlier run";
    ASSERT_FALSE(owner.was_present());
    ASSERT_TRUE(install.ok());
    // Only the two Software trees are compared here; RoundTrip uses WholeRegistry, which adds
    // System and all of HKCU.
    machine_before = Snapshot(HKEY_LOCAL_MACHINE, L"Software");
    user_before = Snapshot(HKEY_CURRENT_USER, L"Software");
  }

  // Built in this order and destroyed in reverse, so the installation goes first, then the planted
  // owner, and the guard last.
  IntegrationGuard guard;
  PreviousOwner owner;
  Installation install;
  std::vector<std::wstring> machine_before, user_before;
};

// Setup over the planted owners with every shortcut, then RemoveIntegration, which must restore
// both Software trees line for line and delete every shortcut.
TEST_F(PreviousOwnerRun, ComesBackAndTheRegistryIsAsBefore) {

  // Groups 1 and 6 with all shortcuts and the shell extension. The checks below show .zip taken by
  // Zorvex.ZIP and .7z by Zorvex.
  ASSERT_TRUE(install.Setup(InitSpec({1, 6}, true, true, true, true)));
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip", L""), L"Zorvex.ZIP");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".7z", L""), L"Zorvex");
  // The previous owner's Content Type stays, while its NullFile and ItemName give way to a
  // FileName pointing at a template setup writes into the program folder.
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip", L"Content Type"), L"application/zip");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"NullFile"), L"<none>");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"FileName"), install.folder() + L"\\zipnew.dat");
  // The template must be exactly 22 bytes: the four shown, then 18 zero bytes.
  EXPECT_EQ(ReadText(install.folder() + L"\\zipnew.dat"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"ItemName"), L"<none>");
  // The previous owners are kept where only administrators write, not in the user's settings.
  for (const wchar_t* name : {L"Exist", L"Type", L"ShellNew"}) {
    EXPECT_EQ(Value(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup\\.zip", name), L"<none>");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup\\.7z", name), L"<none>");
  }
  const ShortcutPlaces places;
  EXPECT_TRUE(Exists(places.desktop));
  EXPECT_TRUE(Exists(places.start_menu));
  EXPECT_TRUE(Exists(places.user_group + L"\\Zorvex.lnk"));
  EXPECT_TRUE(Exists(places.common_group + L"\\Zorvex.lnk"));

  // Removal runs in this process rather than through the uninstaller, so the snapshots right after
  // it show only what RemoveIntegration restored.
  RemoveIntegration();
  EXPECT_EQ(Difference(machine_before, Snapshot(HKEY_LOCAL_MACHINE, L"Software")), "");
  EXPECT_EQ(Difference(user_before, Snapshot(HKEY_CURRENT_USER, L"Software")), "");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"NullFile"), L"");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".7z", L""), L"Other.7z");
  // Groups are checked as folders, so both must be deleted along with their links.
  for (const std::wstring& path : {places.desktop, places.start_menu, places.user_group, places.common_group}) {
    EXPECT_FALSE(Exists(path)) << windriver::ToUtf8(path);
  }
}

// The whole registry as the tests compare it: HKLM's Software and System
// and all of HKCU, less what Wine changes by itself: HKCU\Console, which its
// console host fills with defaults the first time a console (the batch's)
// is made in a prefix, and the display adapter's "DriverDateData" under
// HKLM\System, rewritten each time Wine starts its desktop process.
std::vector<std::wstring> WholeRegistry() {
  std::vector<std::wstring> lines = Snapshot(HKEY_LOCAL_MACHINE, L"Software");
  // Either extra part with fewer than 4 lines empties the whole result. The Software part is
  // checked later by Difference's size test.
  for (const auto& part : {Snapshot(HKEY_LOCAL_MACHINE, L"System"), Snapshot(HKEY_CURRENT_USER, L"")}) {
    if (part.size() < 4) return {};
    lines.insert(lines.end(), part.begin(), part.end());
  }
  std::vector<std::wstring> kept;
  bool console = false;
  for (const std::wstring& line : lines) {
    // console stays true from the exact "[Console]" key line until the next key line, so its
    // values are dropped. A subkey line such as "[Console\\X]" ends it, because only the exact
    // line matches.
    if (!line.empty() && line[0] == L'[') console = line == L"[Console]";
    // DriverDateData lines are dropped wherever they appear, not only under System.
    if (!console && line.rfind(L"\"DriverDateData\"=", 0) != 0) kept.push_back(line);
  }
  return kept;
}

// What an installer and, later, the uninstall entry do: setup (twice, the
// second time with other choices), then the uninstaller from the program
// folder, which ends by deleting that folder. Afterwards the registry is
// as before, on a bare prefix and over other programs' types, whatever
// a user changed in the places he can write.
enum class Then {
  kNothing,
  kUserSteers,      // "previous owners" planted where the user writes
  kInstallerFile,   // the installer's zorvex.ini copied: file mode from then on
  kIntegrationOff,  // a settings file that forbids the registry
};

struct RoundTripCase {
  // The instantiation uses this as the test name suffix, so each case needs a distinct name made
  // of letters and digits.
  const char* name;
  bool bare;  // no handler lists, no other owners
  Then then;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Five cases; BarePrefix and InstallerSettingsFile run without PreviousOwner, and the others plant
// it.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip,
                         ::testing::Values(RoundTripCase{"BarePrefix", true, Then::kNothing},
                                           RoundTripCase{"OtherOwners", false, Then::kNothing},
                                           RoundTripCase{"UserWrittenOwners", false, Then::kUserSteers},
                                           RoundTripCase{"InstallerSettingsFile", true, Then::kInstallerFile},
                                           RoundTripCase{"IntegrationOffAtUninstall", false, Then::kIntegrationOff}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) { return param.param.name; });

// Two setups from the program folder, then the real uninstaller. After that the whole registry
// must equal the snapshot taken before the first setup.
TEST_P(RoundTrip, SetupTwiceThenUninstallLeavesTheRegistryAsItWas) {
  std::vector<int> every;
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) every.push_back(int(i));
  const RoundTripCase& c = GetParam();
  {
    // The guard is given true exactly when other owners will be planted.
    IntegrationGuard guard(!c.bare);
    ASSERT_TRUE(guard.clean()) << "archiver keys are left over from an earlier run";
    // Held by pointer so it exists only in the non-bare cases. Being declared before install, it
    // is destroyed after it, at the end of this block.
    std::unique_ptr<PreviousOwner> owner;
    if (!c.bare) {
      owner.reset(new PreviousOwner);
      ASSERT_FALSE(owner->was_present());
    }
    Installation install;
    ASSERT_TRUE(install.ok());
    std::wstring sfxname;
    if (c.then == Then::kInstallerFile) {
      // The ini sits in its own folder, and sfxname names a file beside it that is never created.
      // After the first setup the ini must be in the program folder.
      const std::wstring from = install.scratch().MakeFolder(L"installer");
      ASSERT_TRUE(WriteText(from + L"\\zorvex.ini", "HKCU\\Setup\\Links\\Desktop=1\r\n"));
      sfxname = from + L"\\zorvex-setup.exe";
    }
    // Taken after the owner and the installer's ini are in place, so only setup's and the
    // uninstaller's changes can show.
    const std::vector<std::wstring> before = WholeRegistry();
    ASSERT_FALSE(before.empty());

    // First run: every group, no shortcuts, shell extension on. The second run narrows to groups 1
    // and 6, so setup must release the rest, .zvx among them.
    ASSERT_TRUE(install.Setup(InitSpec(every, false, false, false, true), sfxname, true));
    if (c.then == Then::kInstallerFile) {
      ASSERT_TRUE(Exists(install.folder() + L"\\zorvex.ini"));
    }
    ASSERT_TRUE(install.Setup(InitSpec({1, 6}, false, false, false, true), sfxname, true));
    ASSERT_EQ(Value(HKEY_CLASSES_ROOT, L".zip", L""), L"Zorvex.ZIP");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zvx", L""), L"<none>");  // released by the second run
    std::wstring app_data;
    if (c.then == Then::kUserSteers) {
      const std::wstring saved = L"Software\\Zorvex\\Setup\\";
      // Planted after setup, where the user can write: other classes, a network path for ShellNew,
      // and a per-user ini saying the same for .7z. The final comparison shows that the
      // uninstaller restored nothing from them.
      SetText(HKEY_CURRENT_USER, saved + L".zip", L"Type", L"htafile");
      SetText(HKEY_CURRENT_USER, saved + L".zip", L"ShellNew", L"\\\\server\\share\\x.zip");
      SetText(HKEY_CURRENT_USER, saved + L".7z", L"Type", L"exefile");
      // app_data stays empty in every other case, and that decides the cleanup after Uninstall.
      app_data = Folder(CSIDL_APPDATA) + L"\\Zorvex";
      ASSERT_TRUE(CreateDirectoryW(app_data.c_str(), nullptr));
      ASSERT_TRUE(WriteText(app_data + L"\\Zorvex.ini",
                            "HKCU\\Setup\\.7z\\Type=\"exefile\"\r\nHKCU\\Setup\\.7z\\Exist=1\r\n"));
    }
    if (c.then == Then::kIntegrationOff) {
      // Written after both setups, so only the uninstaller sees integration switched off, and the
      // registry must still return to its earlier state.
      ASSERT_TRUE(WriteText(install.folder() + L"\\Zorvex.ini", "Global\\Integration=0\r\n"));
    }

    // EXPECT rather than ASSERT, so the registry comparison still runs and reports when the
    // uninstaller fails.
    EXPECT_TRUE(install.Uninstall());
    if (!app_data.empty()) DeleteTree(app_data);
    EXPECT_EQ(Difference(before, WholeRegistry()), "");
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, L".zvx"));
    if (!c.bare) {
      // The planted owners come back as the defaults, down to the ShellNew Command value.
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip", L""), L"Other.zip");
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".7z", L""), L"Other.7z");
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"Command"), L"other.exe /new \"%1\"");
    }
  }
}

// With the list gone, a second run reports it and changes nothing.
TEST(SecondUninstall, FindsNoListAndChangesNothing) {
  ScratchFolder scratch;
  const std::vector<std::wstring> before = Snapshot(HKEY_LOCAL_MACHINE, L"Software");
  LaunchOptions options;
  // The build's uninstall.exe is run in place from an empty scratch folder. Even with /s, a dialog
  // naming Uninstall.lst must appear.
  options.command_line = windriver::QuoteArgument(WinePath(ZVX_UNINSTALL_PATH)) + L" /s";
  options.working_directory = scratch.path();
  Process process;
  ASSERT_TRUE(Process::Start(options, &process).ok);
  windriver::Window box;
  // The dialog is matched by its title. After OK the process must still exit with 0 and leave
  // HKLM\\Software unchanged.
  ASSERT_TRUE(process.WaitForWindow(windriver::WindowMatch::Dialog(L"卸载 Zorvex"), kWaitMs, &box).ok);
  std::wstring text;
  ASSERT_TRUE(box.ControlText(windriver::kMessageBoxTextId, &text).ok);
  EXPECT_NE(text.find(L"Uninstall.lst"), std::wstring::npos) << windriver::ToUtf8(text);
  ASSERT_TRUE(box.Click(IDOK).ok);
  ASSERT_TRUE(ExitsWith(process, 0));
  EXPECT_EQ(Difference(before, Snapshot(HKEY_LOCAL_MACHINE, L"Software")), "");
}

// Four choice sets run in order on one installation. Each checks types, classes, shell extension,
// App Paths, uninstall entry and shortcuts, then removes everything before the next case.
TEST(IntegrationRun, SetupWritesWhatTheChoiceSays) {
  IntegrationGuard guard;
  ASSERT_TRUE(guard.clean());
  Installation install;
  ASSERT_TRUE(install.ok());
  // every holds 0 to kExtensionGroupCount - 1 and even holds the even indices, e.g. 0, 2, 4, 6 for
  // seven groups.
  std::vector<int> every(kExtensionGroupCount), even;
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    every[i] = int(i);
    if (i % 2 == 0) even.push_back(int(i));
  }
  const struct {
    const char* label;
    std::vector<int> groups;
    bool desktop, start_menu, programs, shell;
  } cases[] = {
      {"every type and shortcut", every, true, true, true, true},
      {"nothing chosen", {}, false, false, false, false},
      {"every other type, desktop only, shell extension on", even, true, false, false, true},
      {"ZIP alone, start menu and group, no shell extension", {1}, false, true, true, false},
  };
  const ShortcutPlaces places;
  const std::wstring exe = install.folder() + L"\\Zorvex.exe";
  const std::wstring command = L"\"" + exe + L"\" \"%1\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(install.Setup(InitSpec(c.groups, c.desktop, c.start_menu, c.programs, c.shell)));
    for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
      const bool chosen = std::find(c.groups.begin(), c.groups.end(), int(i)) != c.groups.end();
      // Each extension of group i must point at the group's prog_id when chosen and be absent or
      // empty otherwise. The Capabilities list names it in every case.
      for (const WideString& ext : SplitExtensions(kExtensionGroups[i].extensions)) {
        const std::wstring name(ext.begin(), ext.end());
        const WideString class_name = kExtensionGroups[i].prog_id;
        const std::wstring prog_id(class_name.begin(), class_name.end());
        // An earlier case's release may leave .zvx and .zip as empty keys.
        const std::wstring owner = Value(HKEY_CLASSES_ROOT, name, L"");
        if (chosen) {
          EXPECT_EQ(owner, prog_id) << windriver::ToUtf8(name);
        } else {
          EXPECT_TRUE(owner == L"<none>" || owner == L"") << windriver::ToUtf8(name + L" " + owner);
        }
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, L"Software\\Zorvex\\Capabilities\\FileAssociations", name.c_str()),
                  prog_id);
      }
      const WideString group_key = ExtensionGroupKey(i);
      const std::wstring set_key = L"Software\\Zorvex\\" + std::wstring(group_key.begin(), group_key.end());
      // The per-user Set value exists for every group and reads "1" or "0" according to the
      // choice.
      EXPECT_EQ(Value(HKEY_CURRENT_USER, set_key, L"Set"), chosen ? L"1" : L"0");
    }
    // "New" templates follow the shell extension for the chosen ZVX and ZIP.
    const bool zip_chosen = std::find(c.groups.begin(), c.groups.end(), 1) != c.groups.end();
    // Only the ZIP group with the shell extension on gives .zip a ShellNew FileName.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L".zip\\ShellNew", L"FileName"),
              zip_chosen && c.shell ? install.folder() + L"\\zipnew.dat" : L"<none>");
    const struct {
      HKEY root;
      std::wstring key;
      const wchar_t* name;
      REGSAM view;
      std::wstring expected;
    } rows[] = {
        {HKEY_CLASSES_ROOT, L"Zorvex", L"", 0, L"Zorvex 压缩文件"},
        {HKEY_CLASSES_ROOT, L"Zorvex\\shell\\open\\command", L"", 0, command},
        {HKEY_CLASSES_ROOT, L"Zorvex\\DefaultIcon", L"", 0, exe + L",0"},
        {HKEY_CLASSES_ROOT, L"Zorvex.ZIP", L"", 0, L"Zorvex ZIP 压缩文件"},
        {HKEY_CLASSES_ROOT, L"Zorvex.ZIP\\shell\\open\\command", L"", 0, command},
        {HKEY_CLASSES_ROOT, L".rev", L"", 0, L"Zorvex.REV"},
        {HKEY_CLASSES_ROOT, L"Zorvex.REV\\DefaultIcon", L"", 0, exe + L",1"},
        {HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClass64 + L"\\InProcServer32", L"", 0,
         c.shell ? install.folder() + L"\\zvxext.dll" : L"<none>"},
        {HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClass32 + L"\\InProcServer32", L"", KEY_WOW64_32KEY,
         c.shell ? install.folder() + L"\\zvxext32.dll" : L"<none>"},
        {HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClass32 + L"\\InProcServer32", L"ThreadingModel",
         KEY_WOW64_32KEY, c.shell ? L"Apartment" : L"<none>"},
        {HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClass32, L"", 0, L"<none>"},  // its own view only
        {HKEY_CLASSES_ROOT, L"Zorvex.ZIP\\shellex\\DropHandler", L"", 0, c.shell ? kClass64 : L"<none>"},
        {HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\Zorvex", L"", 0, c.shell ? kClass64 : L"<none>"},
        {HKEY_CLASSES_ROOT, L"Drive\\shellex\\DragDropHandlers\\Zorvex32", L"", 0, c.shell ? kClass32 : L"<none>"},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", kClass64,
         0, c.shell ? L"Zorvex shell extension" : L"<none>"},
        {HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Zorvex", 0, L"Software\\Zorvex\\Capabilities"},
        {HKEY_LOCAL_MACHINE, kAppPath, L"", 0, exe},
        {HKEY_LOCAL_MACHINE, kAppPath, L"exe64", 0, exe},
        {HKEY_LOCAL_MACHINE, kAppPath, L"Path", 0, install.folder()},
        {HKEY_LOCAL_MACHINE, kAppPath, L"", KEY_WOW64_32KEY, exe},
        {HKEY_LOCAL_MACHINE, kAppPath, L"Path", KEY_WOW64_32KEY, install.folder()},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"DisplayName", 0, L"Zorvex 7.10 beta 1 (64 位)"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"DisplayVersion", 0, L"7.10.1"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"VersionMajor", 0, L"7"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"VersionMinor", 0, L"10"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"UninstallString", 0, L"\"" + install.program() + L"\""},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"DisplayIcon", 0, exe},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"InstallLocation", 0, install.folder()},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"NoModify", 0, L"1"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"NoRepair", 0, L"1"},
        {HKEY_LOCAL_MACHINE, kUninstallEntry, L"Language", 0, L"0"},
    };
    for (const auto& r : rows) {
      EXPECT_EQ(Value(r.root, r.key, r.name, r.view), r.expected)
          << windriver::ToUtf8(r.key) << " " << windriver::ToUtf8(r.name);
    }
    // Each shortcut place must exist exactly when its choice is on, and in both groups every entry
    // follows programs.
    EXPECT_EQ(Exists(places.desktop), c.desktop);
    EXPECT_EQ(Exists(places.start_menu), c.start_menu);
    for (const std::wstring& group : {places.user_group, places.common_group}) {
      for (const std::wstring& entry : places.group_entries) {
        EXPECT_EQ(Exists(group + L"\\" + entry), c.programs) << windriver::ToUtf8(group + L"\\" + entry);
      }
    }
    // After each case there must be no Zorvex class, no 32-bit App Paths key and no uninstall
    // entry before the next setup.
    RemoveIntegration();
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, L"Zorvex"));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kAppPath, KEY_WOW64_32KEY));
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry));
  }
}

// What a shell link holds.
struct LinkFacts {
  // Stays false when the link object cannot be made or the file cannot be loaded, and the strings
  // then stay empty.
  bool loaded = false;
  std::wstring target, description, working_directory, icon;
};

// Needs COM initialised on the calling thread, so PlacesPropertiesAndGroups calls CoInitialize
// first. Only the four fields are read; the icon index is dropped.
LinkFacts ReadLink(const std::wstring& link) {
  LinkFacts facts;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link)))) {
    return facts;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH] = {};
      int index = 0;
      facts.loaded = true;
      if (SUCCEEDED(shell_link->GetPath(text, MAX_PATH, nullptr, 0))) facts.target = text;
      // The shared buffer is cleared between reads, so a read that fails leaves its field empty
      // instead of holding the previous value.
      text[0] = 0;
      if (SUCCEEDED(shell_link->GetDescription(text, MAX_PATH))) facts.description = text;
      text[0] = 0;
      if (SUCCEEDED(shell_link->GetWorkingDirectory(text, MAX_PATH))) facts.working_directory = text;
      text[0] = 0;
      if (SUCCEEDED(shell_link->GetIconLocation(text, MAX_PATH, &index))) facts.icon = text;
    }
    file->Release();
  }
  shell_link->Release();
  return facts;
}

TEST(IntegrationShortcuts, PlacesPropertiesAndGroups) {
  IntegrationGuard guard;
  ASSERT_TRUE(guard.clean());
  // COM must be up before ReadLink; CoUninitialize is called at the end.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  Installation install;
  ASSERT_TRUE(install.ok());
  const ShortcutPlaces places;
  const std::wstring user_desktop = Folder(CSIDL_DESKTOPDIRECTORY);
  const std::wstring user_link = user_desktop + L"\\Zorvex.lnk";
  const std::wstring exe = install.folder() + L"\\Zorvex.exe";
  const std::wstring icon = install.folder() + L"\\Zorvex.chm";
  // The user's own desktop shortcut, a theme icon, a foreign file in the
  // group, and no "Zvx.txt".
  ASSERT_TRUE(CreateShortcut(u"C:\\other.exe", FromWinText(user_link.c_str()), u"", u"", u"", u""));
  // The theme icon that every Zorvex.lnk must carry, as the icon checks below show.
  SetText(HKEY_CURRENT_USER, L"Software\\Zorvex\\Interface\\Themes", L"ShellExtIcon", icon);
  CreateDirectoryW(places.user_group.c_str(), nullptr);
  ASSERT_TRUE(WriteText(places.user_group + L"\\foreign.txt", "not ours"));
  // Without Zvx.txt, each group must get only three links.
  ASSERT_TRUE(DeleteFileW((install.folder() + L"\\Zvx.txt").c_str()));

  // No types or shell extension; desktop, start menu and programs on.
  ASSERT_TRUE(install.Setup(InitSpec({}, true, true, true, false)));
  const LinkFacts desktop = ReadLink(user_link);
  EXPECT_EQ(desktop.target, exe);  // the user's shortcut is the one updated
  EXPECT_EQ(desktop.description, L"处理 ZVX、 ZIP 和其他压缩格式");
  EXPECT_EQ(desktop.working_directory, L"");
  EXPECT_EQ(desktop.icon, icon);
  EXPECT_FALSE(Exists(places.desktop));
  const LinkFacts start = ReadLink(places.start_menu);
  EXPECT_EQ(start.target, exe);
  // The start-menu link works in the user's desktop folder, while the desktop link has no working
  // folder.
  EXPECT_EQ(start.working_directory, user_desktop);
  EXPECT_EQ(start.icon, icon);
  for (const std::wstring& group : {places.user_group, places.common_group}) {
    SCOPED_TRACE(windriver::ToUtf8(group));
    // A ScratchFolder made only for its List helper.
    ScratchFolder lister;
    std::vector<std::wstring> names = lister.List(group);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Zorvex 帮助.lnk", L"Zorvex.lnk", L"最新版本的更新.lnk"}));
    EXPECT_EQ(ReadLink(group + L"\\Zorvex.lnk").icon, icon);
    EXPECT_EQ(ReadLink(group + L"\\Zorvex 帮助.lnk").icon, L"");  // only the first entry has it
    EXPECT_EQ(ReadLink(group + L"\\Zorvex 帮助.lnk").target, icon);
  }

  // Turned off: the user's desktop shortcut and both groups go.
  ASSERT_TRUE(install.Setup(InitSpec({}, false, false, false, false)));
  for (const std::wstring& path : {user_link, places.start_menu, places.user_group, places.common_group}) {
    EXPECT_FALSE(Exists(path)) << windriver::ToUtf8(path);
  }
  CoUninitialize();
}

// The Windows 11 branch through the host's answer, with the package
// installer's stand-in beside this test program.
class Windows11Host : public SystemIntegrationHost {
 public:
  // Only this answer is overridden; everything else comes from SystemIntegrationHost.
  bool Windows11() override { return true; }
};

std::vector<std::string> LogLines(const std::wstring& log) {
  // An empty log gives no lines, and the polling loops below take that to mean the installer has
  // not yet written.
  std::vector<std::string> lines;
  std::istringstream in(ReadText(log));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(IntegrationWindows11, PackageInstallerStartedWithItsArguments) {
  IntegrationGuard guard;
  ASSERT_TRUE(guard.clean());
  // The package installer is expected next to this test program. The package file is created here,
  // and it and the log are deleted at the end.
  const std::wstring here = windriver::ModuleDirectory();
  ASSERT_TRUE(Exists(here + L"\\ZvxExtInstaller.exe"));
  const std::wstring package = here + L"\\ZvxExtPackage.msix", log = here + L"\\ZvxExtInstaller.log";
  ASSERT_TRUE(WriteText(package, "stand-in"));
  // Deleted first so that lines from an earlier run cannot satisfy the waits.
  DeleteFileW(log.c_str());
  Windows11Host host;
  IntegrationSettings settings;
  // The ZIP group, the shell extension and ext_all: the installer must be called with -install
  // -extall.
  settings.associate[1] = 1;
  settings.shell_extension = 1;
  settings.ext_all = 1;
  ASSERT_TRUE(ApplyIntegrationWith(Settings(), host, settings));
  // Installation is not waited for.
  const ULONGLONG start = GetTickCount64();
  while (LogLines(log).empty() && GetTickCount64() - start < kWaitMs) Sleep(20);
  // On this branch the classic context-menu handler is not registered, and NewContextMenu=1 is
  // recorded for the user.
  EXPECT_EQ(LogLines(log), std::vector<std::string>{"-install -extall"});
  EXPECT_EQ(Value(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup", L"NewContextMenu"), L"1");
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\Zorvex"));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, std::wstring(L"Zorvex.ZIP\\shellex\\ContextMenuHandlers\\") + kClass64));

  // legacy_menu on and ext_all off give a second line, -install, and bring the classic handler
  // back.
  settings.legacy_menu = 1;
  settings.ext_all = 0;
  ASSERT_TRUE(ApplyIntegrationWith(Settings(), host, settings));
  while (LogLines(log).size() < 2 && GetTickCount64() - start < kWaitMs) Sleep(20);
  // Both waits count from the same start, so together they take at most kWaitMs.
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\Zorvex", L""), kClass64);

  // Removal waits for the installer.
  RemoveIntegrationWith(Settings(), host);
  // Read right after removal with no polling, since removal waits for the installer; its
  // -Uninstall call is the third line.
  EXPECT_EQ(LogLines(log), (std::vector<std::string>{"-install -extall", "-install", "-Uninstall"}));
  // Removal also deletes the user's whole Software\\Zorvex key.
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Zorvex"));
  DeleteFileW(package.c_str());
  DeleteFileW(log.c_str());
}

}  // namespace
}  // namespace zvx

namespace zvx {
namespace {

// Removes a registry link itself, never what it leads to.
void DeleteLinkKey(HKEY root, const wchar_t* name) {
  HKEY key = nullptr;
  // REG_OPTION_OPEN_LINK opens the link key itself instead of following it, and DELETE is the only
  // access asked for.
  if (RegOpenKeyExW(root, name, REG_OPTION_OPEN_LINK, DELETE, &key) != ERROR_SUCCESS) return;
  using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
  // NtDeleteKey is looked up at run time in ntdll and deletes the key behind the handle, here the
  // link. If it cannot be found, nothing is deleted.
  const auto nt_delete_key = reinterpret_cast<NtDeleteKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  if (nt_delete_key != nullptr) nt_delete_key(key);
  RegCloseKey(key);
}

// A user can make a key under his own Software\Zorvex a link to any key he
// can read. The elevated removal of his settings must delete the link, not
// the machine's key it leads to.
TEST(RemoveUserSettings, ALinkPlantedByTheUserTakesNothingElseAway) {
  // false, as in the bare RoundTrip case.
  IntegrationGuard guard(false);
  ASSERT_TRUE(guard.clean()) << "archiver keys are left over from an earlier run";
  const std::wstring victim = L"Software\\ZvxLinkVictim";
  HKEY key = nullptr;
  // The key the link will lead to, with a subkey so that following the link is visible.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (victim + L"\\Sub").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // REG_OPTION_CREATE_LINK makes Link a registry symbolic link. REG_OPTION_VOLATILE keeps it out
  // of the saved registry, so it does not outlive a registry reload.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Zorvex\\Link", 0, nullptr,
                            REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The target is in native form, \\Registry\\Machine\\Software\\ZvxLinkVictim, stored without a
  // terminating null.
  const std::wstring target = L"\\Registry\\Machine\\" + victim;
  ASSERT_EQ(RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.data()),
                           DWORD(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Reading Sub through the link shows that it resolves before removal is tried.
  ASSERT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Zorvex\\Link\\Sub")) << "no link made";

  // Removal runs in this process with the link in place.
  RemoveIntegration();
  // The victim and its subkey must both survive; only the user's own tree goes.
  EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, victim + L"\\Sub"));
  EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, victim));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Zorvex"));
  // Left by a failed run, the link would spoil the next tests.
  DeleteLinkKey(HKEY_CURRENT_USER, L"Software\\Zorvex\\Link");
  // RegDeleteKeyW removes only keys without subkeys, so the link goes first, then the user's key,
  // and Sub before the victim.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Zorvex");
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (victim + L"\\Sub").c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, victim.c_str());
}

}  // namespace
}  // namespace zvx
