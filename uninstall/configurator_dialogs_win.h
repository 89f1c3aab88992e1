// Windows only: the configurator's dialogs. The integration dialog
// "SETUPDLG" picks archive types, shortcuts and shell integration (setup
// mode saves and applies them after OK); from it the context-menu dialog
// "SETUPCONTEXTITEMS" edits the menu items; the final dialog "DONEDLG" closes
// setup.
#pragma once

#include <windows.h>

#include "uninstall/integration_settings.h"
#include "uninstall/switches.h"

namespace zvx {

// False when cancelled; else chosen holds the boxes as OK found them.
bool RunIntegrationDialog(const RunOptions& options, IntegrationSettings& chosen);
void RunFinalDialog(const RunOptions& options);
// Owned by the integration dialog; cascaded: the classic menu is edited even
// on Windows 11. True for OK (the items are saved then).
bool RunContextItemsDialog(HWND owner, bool cascaded);

// The integration dialog's check boxes from settings, with the boxes that do
// not apply disabled; and back (disabled boxes included, ext_all 0).
void ShowSettings(HWND dialog, const IntegrationSettings& settings);
IntegrationSettings ReadSettings(HWND dialog);

}  // namespace zvx
