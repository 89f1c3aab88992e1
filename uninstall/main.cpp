// uninstall: the archiver's integration configurator and uninstaller.
#include <windows.h>

#include "uninstall/startup_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return zvx::RunConfigurator(); }
