// The mode the switches select, run after both switch passes. -wait and
// -warning have already acted while the command line was read (delay and
// warning modes), so only setup and uninstall have work left; any other
// switch (none mode) ends the run with code 0.
#pragma once

#include "uninstall/integration_settings.h"
#include "uninstall/switches.h"

namespace zvx {

// The work of the modes; the program implements it with its dialogs and the
// system, tests record it.
class ModeSteps {
 public:
  virtual ~ModeSteps() = default;
  // The integration dialog over the stored settings; false when the user
  // cancelled it, else chosen holds what OK confirmed.
  virtual bool IntegrationDialog(const RunOptions& options, IntegrationSettings& chosen) = 0;
  // Saves chosen and writes it into the system: registrations, shortcuts
  // and, outside msi mode, the uninstall entry.
  virtual void ApplySetup(const RunOptions& options, const IntegrationSettings& chosen) = 0;
  // "zorvex.ini" from beside the installer's archive into the installation.
  virtual void CopySettingsFile() = 0;
  virtual void FinalDialog(const RunOptions& options) = 0;
  virtual void UninstallProcedure(const RunOptions& options) = 0;
};

// Setup (which wins, though -setup is itself a switch and so rules uninstall
// out) or uninstall; sets the exit code: 1 for a cancelled integration
// dialog, else 0.
void RunSelectedMode(RunOptions& options, ModeSteps& steps);

}  // namespace zvx
