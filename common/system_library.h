// Windows only: system libraries are loaded by full path from the system
// folder, never through the search path, so a planted copy next to the
// program or in the current folder is never picked up.
#pragma once

#include "common/types.h"

namespace zvx {

// How the dependencies of a system library are kept in the system folder.
// Programs use kBest; tests force the others.
enum class SystemLibraryLoad {
  kBest,                // kSearchSystemFolder where the system has it, else kAlteredSearchPath
  kSearchSystemFolder,  // LOAD_LIBRARY_SEARCH_SYSTEM32
  kAlteredSearchPath,   // LOAD_WITH_ALTERED_SEARCH_PATH: the library's own folder first
};

// A module handle (HMODULE), or null when the system folder or the library
// is missing.
void* LoadSystemLibrary(const WideString& name, SystemLibraryLoad how = SystemLibraryLoad::kBest);
// Removes the current folder from the library search path.
void HardenLibrarySearch();

}  // namespace zvx
