// Applying the integration settings to the system and taking all of it out
// again, on a given store and host (the Windows entry points in
// integration_win.h use the process's store and the system).
#pragma once

#include "common/types.h"

namespace zvx {

class IntegrationHost;
class SettingsStore;
struct IntegrationSettings;

// Context-menu package, App Paths, shell extension, associations, classes
// and shortcuts; false when the registry refused the App Paths or the first
// class write.
bool ApplyIntegrationWith(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings);

// Every extension released to its previous owner, the shell extension, the
// package, the shortcuts, the classes, the user's settings, the uninstall
// entry and App Paths removed.
void RemoveIntegrationWith(SettingsStore& store, IntegrationHost& host);

}  // namespace zvx
