// Windows only: the steps of the run that later work builds: the
// integration and final dialogs, the uninstall
// procedure, and ApplyIntegration and RemoveIntegration (integration_win.h).
// Until then each one does nothing; those a mode reaches write a line to the
// standard output, which a user never sees (the program has no console) and
// a test that starts the program reads.
#pragma once

#include "uninstall/switches.h"

namespace zvx {

// "SETUPDLG"; false when cancelled. For now: shows nothing and answers as
// if OK had been pressed.
bool RunIntegrationDialog(const RunOptions& options);
// "DONEDLG".
void RunFinalDialog(const RunOptions& options);
// Undoes the registration and deletes the archiver's files and the program.
void RunUninstallProcedure(const RunOptions& options);

}  // namespace zvx
