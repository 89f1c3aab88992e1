#include <windows.h>
// After windows.h, which it needs (and which leaves it out when lean).
#include <ole2.h>

#include "uninstall/startup_win.h"

#include "common/dialog_language_win.h"
#include "common/error_reporter.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "uninstall/environment.h"
#include "uninstall/language_win.h"
#include "uninstall/modes.h"
#include "uninstall/modes_win.h"
#include "uninstall/switches.h"

namespace zvx {

namespace {

ConfiguratorResources g_resources;

// UOI_TIMERPROC_EXCEPTION_SUPPRESSION; not in every toolchain's headers.
constexpr int kTimerProcExceptionSuppression = 7;
// The installer's command line in "sfxcmd" is read into this many units.
constexpr DWORD kEnvironmentSwitchesCapacity = 1024;

// Exceptions in timer callbacks end the program instead of being swallowed.
void StopSuppressingTimerExceptions() {
  BOOL suppress = FALSE;
  SetUserObjectInformationW(GetCurrentProcess(), kTimerProcExceptionSuppression, &suppress, sizeof suppress);
}

// "zvxlng.dll" beside the program: its resources only, its code never runs.
void LoadLanguageModule() {
  g_resources.own_module = GetModuleHandleW(nullptr);
  const DWORD as_data =
      platform::WindowsVersion() >= 0x600 ? LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE : LOAD_LIBRARY_AS_DATAFILE;
  g_resources.language_module = LoadLibraryExW(WinText(ModuleSibling(u"zvxlng.dll")), nullptr, as_data);
  g_resources.resource_module =
      g_resources.language_module != nullptr ? g_resources.language_module : g_resources.own_module;
  // Texts the language module lacks still come from the program.
  if (g_resources.language_module != nullptr) SetFirstStringModule(g_resources.language_module);
}

void LoadLanguage() {
  const bool right_to_left = LoadConfiguratorLanguageFile();
  if (right_to_left) SetProcessDefaultLayout(LAYOUT_RTL);
  SetMessageBoxRightToLeft(right_to_left);
}

void LoadMainIcon() {
  g_resources.icon = LoadIconW(g_resources.resource_module, L"ZVXICON");
  if (g_resources.icon == nullptr && g_resources.resource_module != g_resources.own_module) {
    g_resources.icon = LoadIconW(g_resources.own_module, L"ZVXICON");
  }
}

int ScreenDpiY() {
  static const int dpi = [] {
    HDC screen = GetDC(nullptr);
    const int value = GetDeviceCaps(screen, LOGPIXELSY);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return value;
  }();
  return dpi;
}

void CreateBoldFont() {
  // 9 points at any screen resolution; the division truncates toward zero.
  const int height = -12 * ScreenDpiY() / 96;
  g_resources.bold_font = CreateFontW(height, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"MS Shell Dlg");
}

// The installer's command line; empty when unset, and when it does not fit
// (the system then leaves the buffer undefined).
WideString EnvironmentSwitches() {
  wchar_t buffer[kEnvironmentSwitchesCapacity];
  const DWORD length = GetEnvironmentVariableW(L"sfxcmd", buffer, kEnvironmentSwitchesCapacity);
  if (length == 0 || length >= kEnvironmentSwitchesCapacity) return WideString();
  return WideString(reinterpret_cast<const char16_t*>(buffer), length);
}

void ReleaseResources(bool ole_initialized) {
  if (g_resources.rich_edit != nullptr) FreeLibrary(g_resources.rich_edit);
  if (ole_initialized) OleUninitialize();
  if (g_resources.bold_font != nullptr) DeleteObject(g_resources.bold_font);
}

}  // namespace

const ConfiguratorResources& Resources() { return g_resources; }

void UnloadLanguageModule() {
  if (g_resources.language_module == nullptr) return;
  SetFirstStringModule(nullptr);
  g_resources.resource_module = g_resources.own_module;
  FreeLibrary(g_resources.language_module);
  g_resources.language_module = nullptr;
}

int RunConfigurator() {
  // Before anything can load a library from the current folder.
  HardenLibrarySearch();
  // The configurator records errors but never shows them or ends the run.
  InitErrorHandler(ErrorReporter::Mode::kSilent);
  StopSuppressingTimerExceptions();
  LoadLanguageModule();
  LoadLanguage();
  const bool ole_initialized = SUCCEEDED(OleInitialize(nullptr));
  // For the integration dialog's rich-edit control; it copes without.
  g_resources.rich_edit = static_cast<HMODULE>(LoadSystemLibrary(u"riched20.dll"));
  LoadMainIcon();
  CreateBoldFont();
  // F1 and the Help buttons of the dialogs show their topic.
  SetDialogHelpHandler(ShowHelpTopic);

  RunOptions options;
  SystemSwitchActions actions;
  ParseSwitches(EnvironmentSwitches(), true, options, actions);
  ParseSwitches(FromWinText(GetCommandLineW()), false, options, actions);
  SystemModeSteps steps;
  RunSelectedMode(options, steps);

  ReleaseResources(ole_initialized);
  return options.exit_code;
}

}  // namespace zvx
