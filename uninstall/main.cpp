// uninstall: the archiver's integration configurator and uninstaller.
#include <windows.h>

#include "common/error_reporter.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The configurator records errors but never shows them or ends the run.
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::Silent);
  return 0;
}
