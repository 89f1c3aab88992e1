// zipstub: the self-extracting module's entry.
#include <windows.h>

#include "common/error_reporter.h"
#include "sfx/control/startup_checks.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a library from the module's folder.
  zvx::RunStartupChecks();
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::Interactive);
  return zvx::ErrorHandler().exit_code();
}
