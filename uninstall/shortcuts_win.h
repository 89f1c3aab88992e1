// Windows only: the archiver's shortcuts on the desktop, in the start menu
// and in the program groups.
#pragma once

#include "common/types.h"

namespace zvx {

struct IntegrationSettings;

// Creates or updates a shell link (an existing one keeps what is not set
// here); empty texts are left unset, except the icon, which is always set.
bool CreateShortcut(const WideString& target, const WideString& link, const WideString& working_directory,
                    const WideString& description, const WideString& icon, const WideString& arguments);

// Creates or removes the desktop and start-menu shortcuts and both program
// groups as the settings say; icon: for the archiver's own shortcuts, empty
// for the program's icon.
void UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon);

}  // namespace zvx
