// zipstub: the self-extracting module's entry.
#include <windows.h>

#include "common/error_reporter.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::Interactive);
  return zvx::ErrorHandler().exit_code();
}
