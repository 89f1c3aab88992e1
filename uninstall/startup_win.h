// Windows only: the configurator's run from its entry to its exit code: the
// start-up sequence, both switch passes, the selected mode and the exit
// sequence.
#pragma once

#include <windows.h>

namespace zvx {

// Held for the whole run: made by the start-up sequence, released by the
// exit sequence.
struct ConfiguratorResources {
  HMODULE own_module = nullptr;
  HMODULE language_module = nullptr;  // "zvxlng.dll", loaded as data only
  // Dialog templates come from here only: the language module when it
  // loaded, else the program itself.
  HMODULE resource_module = nullptr;
  HICON icon = nullptr;  // shared, never destroyed
  HFONT bold_font = nullptr;
  HMODULE rich_edit = nullptr;  // "riched20.dll" from the system folder
};

const ConfiguratorResources& Resources();
// Frees the language module, so that uninstalling can delete its file; the
// program's own resources serve from then on.
void UnloadLanguageModule();

// The whole run; returns the process exit code.
int RunConfigurator();

}  // namespace zvx
