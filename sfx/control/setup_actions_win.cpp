/*
 * Carries out the script's setup commands on Windows: it starts Setup and Presetup programs
 * through the shell and waits for them, deletes matches under the current folder, writes shell
 * links, creates and removes the temporary folder, and keeps a chosen destination per path in the
 * current user's registry. UserOnlySecurity builds the access list that CreateFreshFolder hands to
 * CreateDirectoryW. The name rules come from setup_rules: splitting commands, finding parent steps
 * and naming values. RunSetupCommand records the largest Setup exit code and any exit delay in
 * SfxRunState. DeleteMatching and RemoveTempFolder act on the current folder, so the caller must
 * have moved into it first.
 */
#include "sfx/control/setup_actions_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/setup_rules.h"
#include "sfx/control/start_dialog_win.h"

namespace zvx {

namespace {

// Key under HKEY_CURRENT_USER that holds one REG_SZ value per destination path, each named by
// SavedDestinationValueName.
constexpr const wchar_t* kSavedPathKey = L"Software\\Zorvex SFX";
// NOCLOSEPROCESS returns the process handle so the run can wait on it and read its exit code, and
// NOASYNC makes ShellExecuteExW finish before it returns.
constexpr ULONG kRunMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_NOASYNC;

// UserOnlySecurity builds its descriptor and attributes in place inside fixed byte buffers, so
// these checks keep the buffers large enough for the target.
static_assert(sizeof(SECURITY_DESCRIPTOR) <= 64, "descriptor buffer");
static_assert(sizeof(SECURITY_ATTRIBUTES) <= 32, "attributes buffer");

// A folder tree removed the way the shell does it: silently, no recycle bin.
void RemoveFolderTree(const WideString& folder) {
  WideString from = folder;
  from.push_back(0);  // the list ends with an empty name
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = WinText(from);
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // The result is not checked; DeleteMatching then tests whether the name still exists and handles
  // it if it does.
  SHFileOperationW(&operation);
}

// True only for a name that exists and is not a folder; SplitShortcutTarget uses it to find where
// the program ends in an unquoted target.
bool IsPlainFile(const WideString& name) {
  const std::uint32_t attributes = GetAttributes(name);
  return attributes != kInvalidAttributes && !IsFolderAttr(attributes);
}

}  // namespace

// Asks for the folder's current location, not its default one; on failure the literal name makes a
// shortcut land in a folder of that name under the current folder.
WideString ShellFolderOrUnknown(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return u"unknown_folder";
  return FromWinText(path);
}

// Each failing step returns early and leaves valid_ false, so attributes() gives null and the
// caller falls back to the usual list; an acl_ already made is still freed by the destructor.
UserOnlySecurity::UserOnlySecurity(std::uint32_t access, bool inherited, bool administrators_too) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  // A TOKEN_USER with the largest SID there is.
  alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  // GetTokenInformation writes the SID right after the TOKEN_USER in the same buffer, and the
  // SECURITY_MAX_SID_SIZE room covers it.
  const bool have_user = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != FALSE;
  CloseHandle(token);
  if (!have_user) return;
  // The second entry counts only with administrators_too; otherwise count stays 1 and
  // SetEntriesInAclW reads just the user's entry.
  EXPLICIT_ACCESS_W entries[2] = {};
  for (EXPLICIT_ACCESS_W& entry : entries) {
    entry.grfAccessPermissions = access;
    entry.grfAccessMode = SET_ACCESS;
    // With inheritance, files and folders made later inside the folder take the same entries.
    entry.grfInheritance = inherited ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  }
  entries[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
  // Points into the token buffer, which must stay alive until SetEntriesInAclW has copied the SID
  // into the new list.
  entries[0].Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  alignas(8) unsigned char administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  ULONG count = 1;
  if (administrators_too) {
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) return;
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entries[1].Trustee.ptstrName = static_cast<LPWSTR>(static_cast<void*>(administrators));
    count = 2;
  }
  PACL acl = nullptr;
  // With a null old list, the result holds only these entries, so no other account gets any right;
  // LocalFree in the destructor releases it.
  if (SetEntriesInAclW(count, entries, nullptr, &acl) != ERROR_SUCCESS) return;
  acl_ = acl;
  // The descriptor keeps a pointer to acl, so attributes() is usable only while this object lives.
  auto* descriptor = reinterpret_cast<SECURITY_DESCRIPTOR*>(descriptor_);
  if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) ||
      // Protected: a new folder would otherwise also take its parent's
      // inheritable entries, and the list must name the user alone.
      !SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return;
  }
  auto* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(attributes_);
  attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes->lpSecurityDescriptor = descriptor;
  attributes->bInheritHandle = FALSE;
  valid_ = true;
}

UserOnlySecurity::~UserOnlySecurity() {
  if (acl_ != nullptr) LocalFree(acl_);
}

void RunSetupCommand(void* dialog, const SfxSettings& settings, SfxRunState& state, const WideString& program,
                     ShowState show, bool is_presetup) {
  // An empty or over-long command starts nothing and reports nothing.
  if (program.empty() || program.size() >= 65536) return;
  WideString file, parameters;
  SplitSetupCommand(program, file, parameters);
  // The default parameters from the settings apply only to Setup lines, and only when the line
  // itself gives none.
  if (parameters.empty() && !is_presetup && !settings.setup_parameters.empty()) parameters = settings.setup_parameters;
  const bool inf = ExtensionIs(file, u"inf");
  const bool exe = ExtensionIs(file, u"exe");
  // A file that exists is made absolute against the current folder; any other name goes to the
  // shell unchanged so that the shell can search for it.
  if (PathExists(file)) file = FullPathName(file);

  SHELLEXECUTEINFOW run = {};
  run.cbSize = sizeof run;
  // In a silent run nobody is there to close the shell's error box.
  run.fMask = kRunMask | (is_presetup || settings.silent_mode != 0 ? SEE_MASK_FLAG_NO_UI : 0);
  // An .inf file runs with the "Install" verb; any other file takes its default verb.
  run.lpVerb = inf ? L"Install" : nullptr;
  run.lpFile = WinText(file);
  run.lpParameters = parameters.empty() ? nullptr : WinText(parameters);
  // ShowState values are already the system's show commands, so they pass straight through.
  run.nShow = int(show);
  const bool started = ShellExecuteExW(&run) != FALSE;
  if (!started) {
    // Logged with the system's reason; the exit code says that the program
    // could not be opened.
    ErrorHandler().ReportWithSystemError(kMsgCannotOpen, {WideString(), file});
    ErrorHandler().SetExitCode(ExitOpenError);
  }

  bool hid_dialog = false;
  if (started && run.hProcess != nullptr) {
    // The run waits when the temporary folder will be removed afterwards, when a Presetup program
    // must end before extraction, or when its exit code is wanted.
    if (settings.temp_mode || is_presetup || settings.setup_code_given) {
      HWND window = static_cast<HWND>(dialog);
      if (window != nullptr && IsWindowVisible(window)) {
        ShowWindow(window, SW_HIDE);
        hid_dialog = true;
      }
      // Gives the program up to 2000 ms to become ready for input before the full wait.
      WaitForInputIdle(run.hProcess, 2000);
      WaitPumping(run.hProcess);
      DWORD code = 0;
      if (settings.setup_code_given && !is_presetup && GetExitCodeProcess(run.hProcess, &code)) {
        // Keeps the largest code over all Setup programs, compared as unsigned: codes 3 then 1
        // leave 3, and a negative exit such as 0xFFFFFFFF beats any positive code.
        if (!state.setup_exit_code_obtained || code > state.max_setup_exit_code) state.max_setup_exit_code = code;
        state.setup_exit_code_obtained = true;
      }
    }
    CloseHandle(run.hProcess);
  }
  // A document's program may outlive the process started for it; the
  // temporary folder must stay a while for it.
  if (!exe && settings.temp_mode && !is_presetup && !settings.setup_code_given) state.exit_delay_ms = 7000;
  // Only after a Presetup program is the dialog shown again; after Setup it stays hidden.
  if (hid_dialog && is_presetup) ShowWindow(static_cast<HWND>(dialog), SW_SHOWNORMAL);
}

bool DeleteMatching(const WideString& value) {
  // Only inside the destination.
  if (HasParentStep(value)) return false;
  WideString folder;
  // Without a current folder nothing is deleted, yet the result is still true, since only a parent
  // step gives false.
  if (!CurrentDirectory(folder)) return true;
  const bool wildcard = value.find_first_of(u"*?") != WideString::npos;
  // True for a folder like "C:\" (under 4 units) or any folder no longer than its root.
  const bool at_root = IsDriveRootFolder(folder);
  const WideString pattern = JoinPath(folder, value);
  // A link among the folders of the value leads outside the destination.
  for (std::size_t i = folder.size() + 1; i < pattern.size(); ++i) {
    if (!IsSeparator(pattern[i])) continue;
    // Each prefix that ends at a separator past the current folder is checked. For folder "C:\d"
    // and value "a\b\*.txt" the checks are "C:\d\a" and "C:\d\a\b", and a link at either refuses
    // the whole value.
    const std::uint32_t attributes = GetAttributes(pattern.substr(0, i));
    if (attributes != kInvalidAttributes && IsLinkAttr(attributes)) return false;
  }
  DirScanner scanner(pattern);
  FindEntry entry;
  while (scanner.Next(entry)) {
    // A link goes, never what it points to.
    if (entry.is_link) {
      RemoveLink(entry.name);
      continue;
    }
    // Clearing the attributes lets read-only, hidden or system entries be removed.
    ClearAttributes(entry.name);
    if (entry.is_folder) {
      // A wildcard never removes folders at the top of a drive.
      if (at_root && wildcard) return true;
      RemoveFolderTree(entry.name);
    }
    // A name that is already gone, for example with its tree, or that is removed now counts as
    // done; only one that stays is renamed.
    if (!PathExists(entry.name) || RemoveFile(entry.name)) continue;
    const WideString renamed = RenameForDeletion(entry.name, PathExists);
    // The rename frees the original name at once; removal of the renamed file is then scheduled
    // for the next restart, and the result of that is ignored.
    if (MoveFileW(WinText(entry.name), WinText(renamed))) {
      MoveFileExW(WinText(renamed), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
  }
  return true;
}

void CreateShortcut(const Array<WideString>& p, const SfxSettings& settings, const SfxRunState& state) {
  if (p.size() < 2) return;
  // The subfolder stays inside the shell folder.
  if (p.size() > 2 && HasParentStep(p[2])) return;
  // 'P' selects the programs menu, 'T' selects startup, and anything else, including an empty
  // first parameter, selects the desktop.
  const char16_t kind = p[0].empty() ? u'\0' : AsciiUpper(p[0][0]);
  const int csidl = kind == u'P' ? CSIDL_PROGRAMS : kind == u'T' ? CSIDL_STARTUP : CSIDL_DESKTOPDIRECTORY;
  // An elevated copy puts them where the user who started the first copy sees them.
  const WideString& handed = kind == u'P'   ? state.parent_programs_folder
                             : kind == u'T' ? state.parent_startup_folder
                                            : state.parent_desktop_folder;
  WideString location = settings.elevated_child && !handed.empty() ? handed : ShellFolderOrUnknown(csidl);
  AddSeparator(location);

  WideString program, arguments;
  SplitShortcutTarget(p[1], PathExists, IsPlainFile, program, arguments);
  program = FullPathName(program);
  WideString working = FolderOf(program);
  // A root such as "C:\" keeps its separator, while longer folders lose their trailing one.
  if (working.size() > 3 && working.back() == u'\\') working.pop_back();

  if (p.size() > 2 && !p[2].empty()) {
    location += p[2];
    AddSeparator(location);
  }
  const WideString description = p.size() > 3 ? p[3] : WideString();
  // The name comes from p[4] or, failing that, from the target text, and ".lnk" is added unless
  // present, so "Tool" becomes "Tool.lnk".
  WideString name = NameOf(p.size() > 4 && !p[4].empty() ? p[4] : p[1]);
  if (!ExtensionIs(name, u"lnk")) name += u".lnk";
  const WideString icon = p.size() > 5 && !p[5].empty() ? FullPathName(p[5]) : WideString();
  const WideString link = location + name;
  MakeFolderPath(link, true);

  IShellLinkW* shell_link = nullptr;
  // If COM creation or the IPersistFile query fails, no link is written and nothing is reported.
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell_link)))) {
    shell_link->SetPath(WinText(program));
    if (!description.empty()) shell_link->SetDescription(WinText(description));
    shell_link->SetIconLocation(WinText(icon), 0);
    if (!arguments.empty()) shell_link->SetArguments(WinText(arguments));
    if (!working.empty()) shell_link->SetWorkingDirectory(WinText(working));
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      file->Save(WinText(link), TRUE);
      file->Release();
    }
    shell_link->Release();
  }
  // Tells the shell that the folder changed, so open views show the new link.
  if (!location.empty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, WinText(location), nullptr);
}

// Gives kExists only for ERROR_ALREADY_EXISTS, which lets MakeTempFolder try the next number; any
// other error ends its search with kFailed.
ScriptHost::NewFolder CreateFreshFolder(const WideString& folder, bool user_only) {
  // GENERIC_ALL, ACCESS_SYSTEM_SECURITY, WRITE_DAC and READ_CONTROL.
  UserOnlySecurity security(0x11060000u, true);
  // Without a list to give it, the folder is made with the usual one.
  void* attributes = user_only ? security.attributes() : nullptr;
  if (CreateDirectoryW(WinText(folder), static_cast<SECURITY_ATTRIBUTES*>(attributes)))
    return ScriptHost::NewFolder::kMade;
  return GetLastError() == ERROR_ALREADY_EXISTS ? ScriptHost::NewFolder::kExists : ScriptHost::NewFolder::kFailed;
}

void RemoveTempFolder(const SfxSettings& settings, const SfxRunState& state) {
  // Only a folder whose last name starts with "ZvxSFX" is removed, so an empty or foreign
  // temp_folder removes nothing.
  if (!IsOwnTempFolder(settings.temp_folder)) return;
  // A folder in use cannot be removed.
  ChangeDirectory(state.start_folder);
  RemoveFolderTree(settings.temp_folder);
}

bool LoadSavedDestination(const WideString& path, WideString& remembered) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const WideString value_name = SavedDestinationValueName(path);
  DWORD type = 0, size = 0;
  bool found = false;
  // The first query asks only for the size and type, and the data must hold at least one two-byte
  // unit.
  if (RegQueryValueExW(key, WinText(value_name), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= 2) {
    // Room for size/2 units plus one zero, since stored data may lack its own terminator;
    // CutAtZero then drops everything from the first zero.
    WideString data(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, WinText(value_name), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) ==
        ERROR_SUCCESS) {
      remembered = CutAtZero(data);
      // An empty stored value counts as none, as the host's contract requires.
      found = !remembered.empty();
    }
  }
  RegCloseKey(key);
  return found;
}

void StoreSavedDestination(const WideString& path, const WideString& chosen) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  // The size includes the terminating zero; a failed write is ignored.
  RegSetValueExW(key, WinText(SavedDestinationValueName(path)), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(chosen.c_str()), DWORD((chosen.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

}  // namespace zvx
