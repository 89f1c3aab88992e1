/*
 * Runs the chosen mode through ModeSteps. Setup calls the dialog, the apply, the settings copy
 * and, outside msi, the final dialog, in that order. Uninstall hands everything to one step.
 */
#include "uninstall/modes.h"

namespace zvx {

namespace {

void RunSetupMode(RunOptions& options, ModeSteps& steps) {
  IntegrationSettings chosen;
  if (!steps.IntegrationDialog(options, chosen)) {
    options.exit_code = 1;
    return;
  }
  // The command line's ext_all replaces whatever the dialog returned.
  chosen.ext_all = options.ext_all ? 1 : 0;
  steps.ApplySetup(options, chosen);
  steps.CopySettingsFile();
  if (!options.msi) steps.FinalDialog(options);
}

}  // namespace

void RunSelectedMode(RunOptions& options, ModeSteps& steps) {
  options.exit_code = 0;
  if (options.setup) {
    RunSetupMode(options, steps);
  } else if (options.uninstall) {
    steps.UninstallProcedure(options);
  }
}

}  // namespace zvx
