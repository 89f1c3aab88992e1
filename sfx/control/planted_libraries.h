// The rules of the self-extractor's start-up checks that need no system:
// which library names count as planted next to the module, and how the
// optional preload list is found and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include "common/array.h"
#include "common/function_ref.h"
#include "common/types.h"

namespace zvx {

struct PlantedLibraryProbe {
  std::uint32_t windows_version = 0;         // major * 256 + minor
  bool default_dll_directories = false;      // SetDefaultDllDirectories was available
  FunctionRef<bool(const WideString& name)> loads_from_system;  // loaded from the system folder
  FunctionRef<bool(const WideString& name)> exists_beside_module;
};

// The first library name that stops the run, or an empty text.
WideString FindPlantedLibrary(const PlantedLibraryProbe& probe);

// The module's 8-character preload field: "xlistpos" as built (no list), or
// the decimal offset of the list in the module file. 0 means no list.
std::uint64_t PreloadListOffset(const char (&field)[8]);
// The library names of a preload list read from the module (UTF-16LE); a
// name with a separator or a drive is left out.
Array<WideString> PreloadListNames(const unsigned char* bytes, std::size_t n);

}  // namespace zvx
