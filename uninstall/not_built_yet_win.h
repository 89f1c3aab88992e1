// Windows only: the steps of the run that later work builds: the language
// file "uninstall.lng", and ApplyIntegration and RemoveIntegration
// (integration_win.h). Until then each one does nothing.
#pragma once

namespace zvx {

// Loads "uninstall.lng" into the language table; true when the language
// reads right to left. For now: no language file, left to right.
bool LoadConfiguratorLanguageFile();

}  // namespace zvx
