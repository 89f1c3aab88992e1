// Windows only: setup mode's copy of the settings file. A "zorvex.ini" placed
// beside the self-extracting installer's archive reaches the installation.
#pragma once

#include "common/types.h"

namespace zvx {

// Unless data_folder already holds a "zorvex.ini": copies "zorvex.ini" from
// the folder of the archive that "sfxname" names to "zorvex.ini" in the
// current directory, never over an existing file. True when it copied.
bool CopyInstallerSettingsFile(const WideString& data_folder);

}  // namespace zvx
