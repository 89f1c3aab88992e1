// Windows only: what the switch passes and the modes do on the system: the
// pause of -wait, the deletion warning of -warning, and the steps of setup
// and uninstall mode.
#pragma once

#include "uninstall/modes.h"
#include "uninstall/switches.h"

namespace zvx {

// "Uninstall completed" and "you should delete <this program> by hand", in an
// information box without owner.
void ShowDeletionWarning();

class SystemSwitchActions : public SwitchActions {
 public:
  void Pause(std::uint32_t milliseconds) override;
  void ShowDeletionWarning() override;
};

class SystemModeSteps : public ModeSteps {
 public:
  bool IntegrationDialog(const RunOptions& options, IntegrationSettings& chosen) override;
  void ApplySetup(const RunOptions& options, const IntegrationSettings& chosen) override;
  void CopySettingsFile() override;
  void FinalDialog(const RunOptions& options) override;
  void UninstallProcedure(const RunOptions& options) override;
};

}  // namespace zvx
