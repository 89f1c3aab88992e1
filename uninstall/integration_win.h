// Windows only: writing the archiver's integration into the system and taking
// it out again.
#pragma once

#include "uninstall/integration_settings.h"

namespace zvx {

// Associations, shell extension, Default Programs, shortcuts, App Paths and
// the uninstall entry, as the settings ask; false when the registry refused
// the first write (not running as administrator).
bool ApplyIntegration(const IntegrationSettings& settings);

// Undoes all of ApplyIntegration: previous owners of extensions restored,
// classes, shortcuts, App Paths and the uninstall entry removed.
void RemoveIntegration();

}  // namespace zvx
