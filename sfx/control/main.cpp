// zipstub: the self-extracting module's entry.
#include <windows.h>

#include "common/error_reporter.h"
#include "common/memory.h"
#include "sfx/control/run_win.h"
#ifdef ZVX_ELEVATION_TEST_SEAM
#include "sfx/control/elevation_win.h"
#endif
#include "sfx/control/startup_checks.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a library from the module's folder.
  // The refusal waits for the switches: with -s it shows nothing.
  const zvx::WideString planted = zvx::RunStartupChecks();
#ifdef ZVX_ELEVATION_TEST_SEAM
  // The test build only: the end-to-end tests reach the elevated restart
  // through this, since under Wine every destination is writable.
  zvx::g_write_probe_refused = GetEnvironmentVariableW(L"ZVX_TEST_DENY_WRITE_PROBE", nullptr, 0) != 0;
#endif
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::kInteractive);
  // An allocation that cannot be met ends the process in the allocation
  // function, with the memory report; this keeps what that report needs.
  zvx::KeepMemoryReserve();
  // A fatal error anywhere in the run, not only in the extraction (a failed
  // password protection, say), ends it with its exit code: a run ended that
  // way leaves only the reporter's code.
  const int code = zvx::RunSelfExtractor(planted);
  zvx::ZVX_EXIT ended;
  return zvx::ErrorHandler().TakeEnding(ended) ? int(zvx::ErrorHandler().exit_code()) : code;
}
