// Windows only: removing the archiver. Asks first (unless silent), undoes the
// integration, deletes what "Uninstall.lst" names, schedules files in use for
// deletion at restart, and leaves the program file and its folder to a hidden
// batch file that runs after this process has ended.
#pragma once

#include "common/types.h"
#include "uninstall/switches.h"

namespace zvx {

void RunUninstallProcedure(const RunOptions& options);

// The self-delete batch's text for the program at program_path (folder is
// its folder without a trailing separator) and the batch at batch_path.
WideString SelfDeleteBatchText(const WideString& program_path, const WideString& folder,
                               const WideString& batch_path, const WideString& batch_folder, bool silent);

}  // namespace zvx
