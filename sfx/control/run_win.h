// Windows only: one self-extractor run after the start-up checks, from the
// process set-up to the exit code.
#pragma once

#include "common/strings.h"

namespace zvx {

// Process set-up, the start dialog with the script and the operation, the
// exit tasks; returns the process exit code.
int RunSelfExtractor(const WideString& planted_library);

}  // namespace zvx
