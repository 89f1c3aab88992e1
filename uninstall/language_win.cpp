/*
 * Loads "uninstall.lng" against the configurator's known keys, using the resource module, after
 * turning on combo-list scaling for dialogs.
 */
#include <windows.h>

#include "uninstall/language_win.h"

#include "common/dialog_language_win.h"
#include "common/language_file_win.h"
#include "uninstall/known_keys.h"
#include "uninstall/startup_win.h"

namespace zvx {

bool LoadConfiguratorLanguageFile() {
  SetDialogComboListScaling(true);
  return LoadLanguageFile(u"uninstall.lng", kUninstallKnownKeys, LanguageLoadOptions(), Resources().resource_module);
}

}  // namespace zvx
