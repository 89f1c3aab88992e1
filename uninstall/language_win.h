// Windows only: the configurator's language file.
#pragma once

namespace zvx {

// Loads "uninstall.lng" from the program's folder into the language table
// (the language module's "RTL" resource asks for right to left as well);
// true when the language reads right to left.
bool LoadConfiguratorLanguageFile();

}  // namespace zvx
