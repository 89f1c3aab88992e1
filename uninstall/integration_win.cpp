/*
 * Connects the platform-neutral integration code to the live system. SystemIntegrationHost answers
 * that code's questions (the Windows 11 test, the Windows version, this program's path, whether a
 * file exists) and carries out its effects: it writes template files, tells the shell that
 * associations changed, starts a package installer and updates shortcuts. Each public entry point
 * builds a fresh host on the stack and hands it, with the process's Settings() store, to the
 * matching ...With routine, which decides what to write.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <shlobj.h>

#include "uninstall/integration_win.h"

#include <cstdio>

#include "common/folders.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/win_text.h"
#include "uninstall/app_entries.h"
#include "uninstall/associations.h"
#include "uninstall/environment.h"
#include "uninstall/integration.h"
#include "uninstall/integration_host_win.h"
#include "uninstall/settings_store.h"
#include "uninstall/shortcuts_win.h"

namespace zvx {

namespace {

// Upper bound, 20000 ms (20 seconds), on waiting for a started installer; the wait's outcome is
// not checked, so the call returns true even if the installer is still running.
constexpr DWORD kPackageRemovalWaitMs = 20000;

}  // namespace

bool SystemIntegrationHost::Windows11() { return IsWindows11(); }

std::uint32_t SystemIntegrationHost::WindowsVersion() { return platform::WindowsVersion(); }

WideString SystemIntegrationHost::ProgramPath() { return ModulePath(); }

bool SystemIntegrationHost::FileExists(const WideString& path) {
  const std::uint32_t attributes = GetAttributes(path);
  // A missing path and a folder both count as absent; only a non-folder entry is a file.
  return attributes != kInvalidAttributes && !IsFolderAttr(attributes);
}

void SystemIntegrationHost::WriteTemplate(const WideString& path, const std::uint8_t* bytes, std::size_t size) {
  FindEntry found;
  // A file already there with exactly the template's size is kept without comparing its contents;
  // otherwise the file is created or truncated and written, and an open failure simply returns.
  if (FindSingle(path, found) && !found.is_folder && found.size == size) return;
  FILE* file = _wfopen(WinText(path), L"wb");
  if (file == nullptr) return;
  fwrite(bytes, 1, size, file);
  fclose(file);
}

void SystemIntegrationHost::NotifyAssociationsChanged(bool flush) {
  // With flush set, SHCNF_FLUSH makes SHChangeNotify return only after the notification has been
  // delivered.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST | (flush ? SHCNF_FLUSH : 0), nullptr, nullptr);
}

bool SystemIntegrationHost::StartPackageInstaller(const WideString& installer, const WideString& parameters,
                                                  bool wait) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // A process handle is requested only when the caller will wait for it.
  info.fMask = wait ? SEE_MASK_NOCLOSEPROCESS : 0;
  info.lpFile = WinText(installer);
  info.lpParameters = WinText(parameters);
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  // ShellExecuteEx can succeed without a process handle, so the wait is skipped then; the handle
  // is closed right after the wait.
  if (wait && info.hProcess != nullptr) {
    WaitForSingleObject(info.hProcess, kPackageRemovalWaitMs);
    CloseHandle(info.hProcess);
  }
  return true;
}

void SystemIntegrationHost::UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon) {
  zvx::UpdateShortcuts(settings, icon);
}

bool ApplyIntegration(const IntegrationSettings& settings) {
  SystemIntegrationHost host;
  return ApplyIntegrationWith(Settings(), host, settings);
}

void RemoveIntegration() {
  SystemIntegrationHost host;
  RemoveIntegrationWith(Settings(), host);
}

void WriteUninstallEntry() {
  SystemIntegrationHost host;
  WriteUninstallEntry(Settings(), host);
}

void ReleaseExtension(const WideString& ext) {
  SystemIntegrationHost host;
  // Goes through the same association routine as the integration, with all four flags false.
  AssociateExtension(Settings(), host, ext, false, false, false, false);
}

}  // namespace zvx
