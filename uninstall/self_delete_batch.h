// The batch file that deletes the uninstaller and its folder after the
// uninstaller has ended: it waits for the program (started with /wait), tries
// five times to delete it and remove its folder, warns (/warning) unless
// silent when the program file is still there, and removes itself.
#pragma once

#include "common/types.h"

namespace zvx {

// program: the uninstaller's path; folder: its folder, no trailing separator;
// batch: where the batch lies.
WideString SelfDeleteBatchText(const WideString& program, const WideString& folder, const WideString& batch,
                               bool silent);
// The command line that runs the batch with the interpreter (COMSPEC) and
// then removes the batch's own folder.
WideString SelfDeleteCommand(const WideString& interpreter, const WideString& batch, const WideString& batch_folder);

}  // namespace zvx
