/*
 * Ties the abstract switch actions and mode steps to the real system: sleeping, message boxes, the
 * configurator dialogs, saving settings, registry integration and copying the installer's settings
 * file into the data folder.
 */
#include <windows.h>

#include "uninstall/modes_win.h"

#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/strings.h"
#include "uninstall/configurator_dialogs_win.h"
#include "uninstall/environment.h"
#include "uninstall/installer_ini_copy_win.h"
#include "uninstall/integration_win.h"
#include "uninstall/string_ids.h"
#include "uninstall/uninstall_procedure_win.h"

namespace zvx {

// Two localized lines: the completion notice, then the request to delete this program with its own
// path filled in. With no owner window, MB_SETFOREGROUND brings the box to the front.
void ShowDeletionWarning() {
  const WideString text = WideString(LocalizedString(IDS_UNINSTALLCOMPLETED)) + u"\n" +
                          FormatText(LocalizedString(IDS_UNINSTALLSHOULDDELETE), ModulePath());
  ShowMessageBox(nullptr, text, LocalizedString(IDS_UNINSTALLZVX), MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void SystemSwitchActions::Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

void SystemSwitchActions::ShowDeletionWarning() { zvx::ShowDeletionWarning(); }

bool SystemModeSteps::IntegrationDialog(const RunOptions& options, IntegrationSettings& chosen) {
  return RunIntegrationDialog(options, chosen);
}

void SystemModeSteps::ApplySetup(const RunOptions& options, const IntegrationSettings& chosen) {
  // Settings are saved before anything is written to the system. ApplyIntegration's result is not
  // checked, so the uninstall entry and the ".ace" release follow even after a refused write.
  SaveIntegrationSettings(chosen);
  ApplyIntegration(chosen);
  if (!options.msi) WriteUninstallEntry();
  // A type this version no longer handles is given back when still ours.
  ReleaseExtension(u".ace");
}

void SystemModeSteps::CopySettingsFile() { CopyInstallerSettingsFile(DataFolder()); }

void SystemModeSteps::FinalDialog(const RunOptions& options) { RunFinalDialog(options); }

void SystemModeSteps::UninstallProcedure(const RunOptions& options) { RunUninstallProcedure(options); }

}  // namespace zvx
