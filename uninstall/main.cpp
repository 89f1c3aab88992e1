// uninstall: the archiver's integration configurator and uninstaller.
#include <windows.h>

#include "common/error_reporter.h"
#include "common/system_library.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a library from the current folder.
  zvx::HardenLibrarySearch();
  // The configurator records errors but never shows them or ends the run.
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::Silent);
  return 0;
}
