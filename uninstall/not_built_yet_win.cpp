#include "uninstall/not_built_yet_win.h"

namespace zvx {

bool LoadConfiguratorLanguageFile() { return false; }

}  // namespace zvx
