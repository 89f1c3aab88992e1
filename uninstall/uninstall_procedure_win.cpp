#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include "uninstall/uninstall_procedure_win.h"

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/win_text.h"
#include "uninstall/console_text_win.h"
#include "uninstall/environment.h"
#include "uninstall/folder_tree.h"
#include "uninstall/integration_win.h"
#include "uninstall/self_delete_batch.h"
#include "uninstall/settings_store.h"
#include "uninstall/startup_win.h"
#include "uninstall/string_ids.h"
#include "uninstall/uninstall_list.h"

namespace zvx {

namespace {

// The list is a few kilobytes; anything far larger is not the installer's.
constexpr std::int64_t kMaxListBytes = 16 << 20;
constexpr int kBatchNameTries = 1000;

class SystemDeletionTarget : public DeletionTarget {
 public:
  std::uint32_t Attributes(const WideString& path) override { return GetAttributes(path); }
  void ClearAttributes(const WideString& path) override { zvx::ClearAttributes(path); }
  bool RemoveFolder(const WideString& path) override { return zvx::RemoveFolder(path); }
  bool RemoveLink(const WideString& path) override { return zvx::RemoveLink(path); }
  bool RemoveFile(const WideString& path) override { return zvx::RemoveFile(path); }
  bool Rename(const WideString& from, const WideString& to) override {
    return ::MoveFileW(WinText(from), WinText(to)) != FALSE;
  }
  void DeleteAtRestart(const WideString& path) override {
    MoveFileExW(WinText(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
};

bool ReadUninstallList(NarrowString& bytes) {
  DiskFile list;
  list.set_report_errors(false);
  if (!list.Open(kUninstallListName)) return false;
  const std::int64_t length = list.FileLength();
  if (length < 0 || length > kMaxListBytes) return false;
  bytes.resize(std::size_t(length));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int32_t n = list.Read(&bytes[got], std::uint32_t(bytes.size() - got));
    if (n <= 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return true;
}

bool Confirmed() {
  const WideString text =
      WideString(LocalizedString(IDS_SETTINGSWARN)) + u"\r\n\r\n" + LocalizedString(IDS_CONTINUEUNINSTALL);
  return ShowMessageBox(nullptr, text, LocalizedString(IDS_UNINSTALLZVX),
                        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

// A new folder for the batch that only administrators and the system can
// write: the batch runs elevated, so nobody else may swap its text. Made in
// the system's temporary folder, where users cannot rename what others made.
bool MakeBatchFolder(const WideString& stem, WideString& folder) {
  wchar_t windows[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const WideString parent = JoinPath(FromWinText(windows), u"Temp");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = ((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 100000;
  bool made = false;
  for (int i = 0; i < kBatchNameTries && !made; ++i) {
    folder = JoinPath(parent, stem + UIntToText(std::uint32_t(ticks % 50000 + i)));
    // Fails for a name that exists: the folder is always one made here.
    made = CreateDirectoryW(WinText(folder), &security) != FALSE;
  }
  LocalFree(descriptor);
  return made;
}

bool WriteNewFile(const WideString& path, const NarrowString& bytes) {
  HANDLE file = CreateFileW(WinText(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  if (!ok) DeleteFileW(WinText(path));
  return ok;
}

void StartSelfDeleteBatch(const WideString& program, const WideString& folder, bool silent) {
  const WideString stem = u"Zvx$Uninstall" + UIntToText(GetCurrentProcessId()) + u".";
  WideString batch_folder;
  if (!MakeBatchFolder(stem, batch_folder)) {
    ErrorHandler().CreateError(WideString(), batch_folder);
    return;
  }
  const WideString batch = JoinPath(batch_folder, NameOf(batch_folder) + u".bat");
  SystemConsoleText console;
  NarrowString bytes;
  if (!SelfDeleteBatchBytes(program, folder, batch, silent, console, bytes) || !WriteNewFile(batch, bytes)) {
    ErrorHandler().CreateError(WideString(), batch);
    RemoveDirectoryW(WinText(batch_folder));
    return;
  }
  // The system's own interpreter: COMSPEC is the user's environment, which
  // would choose the program this elevated process starts.
  wchar_t system_folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  WideString command = SelfDeleteCommand(JoinPath(FromWinText(system_folder), u"cmd.exe"), batch, batch_folder);
  // Neither this process nor the batch may keep the program folder in use.
  SetCurrentDirectoryW(L"..");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(nullptr, WinText(command), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

bool IsNamedZorvex(const WideString& folder) { return CompareNoCase(NameOf(folder), WideString(u"Zorvex")) == 0; }

}  // namespace

void RunUninstallProcedure(const RunOptions& options) {
  const bool silent = options.silent == 1;
  const WideString program = ModulePath();
  WideString folder = program;
  RemoveName(folder);
  if (folder.empty()) return;
  ChangeDirectory(folder);
  AddSeparator(folder);

  if (!silent && !Confirmed()) return;
  NarrowString list;
  if (!ReadUninstallList(list)) {
    ShowMessageBox(nullptr, FormatText(LocalizedString(IDS_CANNOTOPENLIST), WideString(kUninstallListName)),
                   LocalizedString(IDS_UNINSTALLZVX), MB_ICONERROR | MB_SETFOREGROUND);
    return;
  }
  // Fetched while the language module can still supply them.
  const WideString reboot_text = LocalizedString(IDS_REBOOTREQUIRED);
  const WideString caption = LocalizedString(IDS_UNINSTALLZVX);

  RemoveIntegration();
  // A settings file among the program's files would otherwise be written
  // back at exit, into the folder being removed.
  Settings().StopWritingFile();
  UnloadLanguageModule();

  SystemDeletionTarget target;
  const DeletionOutcome outcome = RunDeletionPasses(folder, ParseUninstallList(list), NameOf(program), target);
  DeleteFileW(WinText(WideString(kUninstallListName)));
  DeleteFolderTree(TempFolder() + u"Zorvex.exe.WebView2");

  WideString current;
  if (!CurrentDirectory(current)) current = folder.substr(0, folder.size() - 1);
  // A batch that cannot name the program exactly would delete something
  // else, or run part of a name as a command: the restart removes the
  // program and its folder (empty by then) instead.
  SystemConsoleText console;
  WideString form;
  const bool batch_names_it = BatchForm(program, console, form) && BatchForm(current, console, form);
  if (!batch_names_it) {
    MoveFileExW(WinText(program), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(WinText(current), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  if ((outcome.need_reboot || !batch_names_it) && !silent) {
    ShowMessageBox(nullptr, reboot_text, caption, MB_ICONINFORMATION | MB_SETFOREGROUND);
    if (batch_names_it && IsNamedZorvex(current)) MoveFileExW(WinText(current), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  if (batch_names_it) StartSelfDeleteBatch(program, current, silent);
}

}  // namespace zvx
