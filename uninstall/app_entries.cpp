/*
 * Writes the archiver's App Paths entry and its entry in the installed-programs list, both under
 * the local-machine root through SettingsStore. The executable path is the running program's path
 * with its file name swapped, so the archiver is expected in the same folder. VersionText and
 * DisplayVersion build the version strings that the uninstall entry shows. RegisterAppPath writes
 * in the default view and then repeats the main values in the 32-bit view, switching the store's
 * view back afterwards.
 */
#include "uninstall/app_entries.h"

#include "common/localized_string.h"
#include "common/paths.h"
#include "common/strings.h"
#include "uninstall/integration_host.h"
#include "uninstall/settings_store.h"
#include "uninstall/string_ids.h"

namespace zvx {

const char16_t kAppPathKey[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe";
const char16_t kUninstallEntryKey[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvex archiver";
const char16_t kPublisher[] = u"Zorvex Software";

namespace {

constexpr SettingsRoot kMachine = SettingsRoot::kLocalMachine;
constexpr std::uint32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED

WideString ArchiverPath(IntegrationHost& host) {
  WideString path = host.ProgramPath();
  SetName(path, u"Zorvex.exe");
  return path;
}

}  // namespace

// With 7, 10 and beta 1 this gives "7.10", then the localized beta word and 1, then the localized
// 64-bit word in brackets. %02d pads the minor number, so a minor of 5 reads "7.05". A beta number
// of 0 drops the middle part.
WideString VersionText() {
  WideString text = FormatText(u"%d.%02d", kVersionMajor, kVersionMinor);
  if (kBetaNumber != 0) text += FormatText(u" %s %d", LocalizedString(IDS_BETA), kBetaNumber);
  return text + FormatText(u" (%s)", LocalizedString(IDS_64BIT));
}

// With 7, 10 and 1 this gives "7.10.1". The minor number is padded to two digits here as well.
WideString DisplayVersion() { return FormatText(u"%d.%02d.%d", kVersionMajor, kVersionMinor, kVersionBuild); }

bool RegisterAppPath(SettingsStore& store, IntegrationHost& host) {
  const WideString exe = ArchiverPath(host);
  WideString folder = exe;
  RemoveName(folder);
  // Only this first write is checked. Access denied means nothing else is attempted. Failures of
  // the later writes are ignored, and true is still returned.
  if (store.WriteString(kMachine, kAppPathKey, u"", exe) == kAccessDenied) return false;
  store.WriteString(kMachine, kAppPathKey, u"exe64", exe);
  store.WriteString(kMachine, kAppPathKey, u"Path", folder);
  // 32-bit programs look in their own view.
  store.SetRegistryView32(true);
  // The 32-bit view gets only the default value and Path, not exe64.
  store.WriteString(kMachine, kAppPathKey, u"", exe);
  store.WriteString(kMachine, kAppPathKey, u"Path", folder);
  // The store keeps the view between calls, so without this reset every later write would go to
  // the 32-bit view.
  store.SetRegistryView32(false);
  return true;
}

void WriteUninstallEntry(SettingsStore& store, IntegrationHost& host) {
  const WideString exe = ArchiverPath(host);
  WideString folder = host.ProgramPath();
  RemoveName(folder);
  store.WriteString(kMachine, kUninstallEntryKey, u"DisplayName", u"Zorvex " + VersionText());
  store.WriteString(kMachine, kUninstallEntryKey, u"DisplayVersion", DisplayVersion());
  store.WriteDword(kMachine, kUninstallEntryKey, u"VersionMajor", kVersionMajor);
  store.WriteDword(kMachine, kUninstallEntryKey, u"VersionMinor", kVersionMinor);
  // Quoted: unquoted, a path with spaces would start C:\Program.exe first.
  store.WriteString(kMachine, kUninstallEntryKey, u"UninstallString", u"\"" + host.ProgramPath() + u"\"");
  // An icon that still names a file stays.
  const WideString icon = store.ReadString(kMachine, kUninstallEntryKey, u"DisplayIcon", u"");
  if (icon.empty() || !host.FileExists(icon)) store.WriteString(kMachine, kUninstallEntryKey, u"DisplayIcon", exe);
  store.WriteString(kMachine, kUninstallEntryKey, u"InstallLocation", folder);
  // Windows reads these two values as 1 to offer only removal for this entry.
  store.WriteDword(kMachine, kUninstallEntryKey, u"NoModify", 1);
  store.WriteDword(kMachine, kUninstallEntryKey, u"NoRepair", 1);
  store.WriteDword(kMachine, kUninstallEntryKey, u"Language", 0);
  store.WriteString(kMachine, kUninstallEntryKey, u"Publisher", kPublisher);
}

}  // namespace zvx
