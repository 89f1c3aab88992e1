// The self-extractor's first step: harden the library search, preload the
// module's optional library list, and refuse to run next to a planted
// system library (a warning, then exit code 0).
#pragma once

namespace zvx {

void RunStartupChecks();

}  // namespace zvx
