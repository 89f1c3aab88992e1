// Windows only: system libraries are loaded by full path from the system
// folder, never through the search path, so a planted copy next to the
// program or in the current folder is never picked up.
#pragma once

#include "common/types.h"

namespace zvx {

// A module handle (HMODULE), or null when the system folder or the library
// is missing.
void* LoadSystemLibrary(const WideString& name);
// Removes the current folder from the library search path.
void HardenLibrarySearch();

}  // namespace zvx
