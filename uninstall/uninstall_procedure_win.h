// Windows only: removing the archiver. Asks first (unless silent), undoes the
// integration, deletes what "Uninstall.lst" names, schedules files in use for
// deletion at restart, and leaves the program file and its folder to a hidden
// batch file that runs after this process has ended.
#pragma once

#include "uninstall/switches.h"

namespace zvx {

void RunUninstallProcedure(const RunOptions& options);

}  // namespace zvx
