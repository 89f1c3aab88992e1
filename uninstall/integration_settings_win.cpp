// Loading through the process's store needs the running system's answer to
// the Windows 11 test, which only Windows gives.
#include "uninstall/environment.h"
#include "uninstall/integration_settings.h"
#include "uninstall/settings_store.h"

namespace zvx {

void LoadIntegrationSettings(IntegrationSettings& settings) {
  LoadIntegrationSettings(Settings(), IsWindows11(), settings);
}

}  // namespace zvx
