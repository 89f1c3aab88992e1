#include "uninstall/not_built_yet_win.h"

#include "uninstall/integration_win.h"

namespace zvx {

bool LoadConfiguratorLanguageFile() { return false; }

bool ApplyIntegration(const IntegrationSettings&) { return true; }

void RemoveIntegration() {}

}  // namespace zvx
