// Windows only: writing the archiver's integration into the system and taking
// it out again.
#pragma once

#include "common/types.h"
#include "uninstall/integration_settings.h"

namespace zvx {

// Associations, shell extension, Default Programs, shortcuts and App Paths,
// as the settings ask; false when the registry refused the first write (not
// running as administrator).
bool ApplyIntegration(const IntegrationSettings& settings);

// Undoes all of ApplyIntegration and WriteUninstallEntry: previous owners of
// extensions restored, classes, shortcuts, App Paths, the uninstall entry and
// the user's settings removed.
void RemoveIntegration();

// The entry in the system's list of installed programs (not in msi mode).
void WriteUninstallEntry();

// Gives ext back to its previous owner when the archiver has it; the
// integration dialog's OK does this for ".ace", which older versions took.
void ReleaseExtension(const WideString& ext);

}  // namespace zvx
