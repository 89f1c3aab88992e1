/*
 * Copies a settings file left beside the self-extracting archive into the current directory during
 * setup, unless the data folder already has one.
 */
#include <windows.h>

#include "uninstall/installer_ini_copy_win.h"

#include <vector>

#include "common/folders.h"
#include "common/paths.h"
#include "common/win_text.h"

namespace zvx {

namespace {

const char16_t kSettingsFileName[] = u"zorvex.ini";

// The whole value, however long; empty when unset.
WideString EnvironmentValue(const wchar_t* name) {
  std::vector<wchar_t> buffer(260);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), DWORD(buffer.size()));
    if (length == 0) return WideString();
    // GetEnvironmentVariableW returns the length without the terminator when the value fits, and
    // the size it needs otherwise. For a 300-character value, 260 units give 301; after resizing
    // to 301, the second call returns 300.
    if (length < buffer.size()) return WideString(reinterpret_cast<const char16_t*>(buffer.data()), length);
    buffer.resize(length);  // the size asked for, terminator included
  }
}

bool IsFile(const WideString& name) {
  const std::uint32_t attributes = GetAttributes(name);
  // Any existing entry that is not a folder counts as a file.
  return attributes != kInvalidAttributes && !IsFolderAttr(attributes);
}

}  // namespace

bool CopyInstallerSettingsFile(const WideString& data_folder) {
  if (IsFile(JoinPath(data_folder, kSettingsFileName))) return false;
  const WideString archive = EnvironmentValue(L"sfxname");
  if (archive.empty()) return false;
  const WideString source = FolderOf(archive) + kSettingsFileName;
  if (!IsFile(source)) return false;
  // The destination is a bare name, so it lands in the current directory. TRUE makes the copy fail
  // rather than overwrite.
  return CopyFileW(WinText(source), WinText(kSettingsFileName), TRUE) != FALSE;
}

}  // namespace zvx
