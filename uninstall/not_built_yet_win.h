// Windows only: the step of the run that later work builds: the language
// file "uninstall.lng". Until then it does nothing.
#pragma once

namespace zvx {

// Loads "uninstall.lng" into the language table; true when the language
// reads right to left. For now: no language file, left to right.
bool LoadConfiguratorLanguageFile();

}  // namespace zvx
