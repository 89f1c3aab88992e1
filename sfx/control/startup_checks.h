// The self-extractor's first step: harden the library search, preload the
// module's optional library list, and refuse to run next to a planted
// system library (a warning, then exit code 0; with -s no warning and exit
// code 2).
#pragma once

#include "common/strings.h"

namespace zvx {

// The name of a system library planted beside the module, or nothing.
WideString RunStartupChecks();
// Ends the process; unattended, nobody is there to read a warning.
[[noreturn]] void RefuseToRun(const WideString& library, bool unattended);

}  // namespace zvx
