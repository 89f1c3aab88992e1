// Folders the script names by their role: the programs folder and the user's
// temporary folder.
#pragma once

#include "common/types.h"

namespace zvx {

// The "ProgramFilesDir" value of HKLM\Software\Microsoft\Windows\CurrentVersion,
// as this process's registry view shows it; empty when it is absent.
WideString ProgramFilesFolder();
// The user's temporary folder (with its trailing separator); empty when the
// system cannot name one.
WideString TemporaryFolder();

}  // namespace zvx
