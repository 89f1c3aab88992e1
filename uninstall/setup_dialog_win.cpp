/*
 * Runs the integration settings dialog. RunIntegrationDialog publishes the run's options and the
 * output slot through file-level pointers. The dialog procedure loads the stored settings, applies
 * the run's init spec and shows them, and on OK copies the boxes' state into the caller's
 * settings. ShowSettings and ReadSettings translate between an IntegrationSettings value and the
 * check boxes, using a table that pairs box ids with member pointers. Toggling the shell extension
 * box re-reads and re-shows the settings, so the dependent boxes follow it.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <richedit.h>

#include "common/dialog_language_win.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/win_text.h"
#include "uninstall/configurator_dialogs_win.h"
#include "uninstall/dialog_ids.h"
#include "uninstall/environment.h"
#include "uninstall/settings_store.h"
#include "uninstall/startup_win.h"
#include "uninstall/string_ids.h"

namespace zvx {

namespace {

// Pairs a check box with the IntegrationSettings byte it mirrors, so ShowSettings and ReadSettings
// walk one list.
struct FlagBox {
  int id;
  std::uint8_t IntegrationSettings::*field;
};
const FlagBox kFlagBoxes[] = {
    {IDC_LINKDESKTOP, &IntegrationSettings::desktop_link},
    {IDC_LINKSTARTMENU, &IntegrationSettings::start_menu_link},
    {IDC_LINKPROGRAMS, &IntegrationSettings::programs_group},
    {IDC_SHELLEXT, &IntegrationSettings::shell_extension},
    {IDC_SHELLCASCADED, &IntegrationSettings::cascaded_menu},
    {IDC_SHELLICONS, &IntegrationSettings::menu_icons},
    {IDC_SHELLLEGACYMENU, &IntegrationSettings::legacy_menu},
};

// Set only while RunIntegrationDialog is inside DialogBoxParamW; the dialog procedure dereferences
// both, so it relies on that window.
const RunOptions* g_options = nullptr;
IntegrationSettings* g_chosen = nullptr;
// The note about the single top-level item shows once per run.
bool g_single_item_note_shown = false;

// An indeterminate box counts as unchecked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Each of the five help strings follows a space, then a line break and the sixth string.
void ShowHelpText(HWND dialog) {
  WideString text = u"   ";
  for (std::uint32_t id = IDS_INSTHELP1; id <= IDS_INSTHELP5; ++id) {
    text += u' ';
    text += LocalizedString(id);
  }
  text += u"\r\n    ";
  text += LocalizedString(IDS_INSTHELP6);
  SetDlgItemTextW(dialog, IDC_SETUPHELPTEXT, WinText(text));
}

// Checks all archive types when any is unchecked, else unchecks all.
void ToggleAllTypes(HWND dialog) {
  bool any_unchecked = false;
  for (const ExtensionGroup& group : kExtensionGroups) {
    // Groups whose box is absent from this dialog do not count as unchecked.
    if (GetDlgItem(dialog, group.check_box) != nullptr && !Checked(dialog, group.check_box)) any_unchecked = true;
  }
  for (const ExtensionGroup& group : kExtensionGroups) {
    CheckDlgButton(dialog, group.check_box, any_unchecked ? BST_CHECKED : BST_UNCHECKED);
  }
}

INT_PTR CALLBACK IntegrationDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // The language hook sees every message first; when it handles one, the procedure stops there.
  if (DialogLanguageHook(dialog, message, wparam, "SETUPDLG", u"HELPIntegrationSettings")) return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      ShowHelpText(dialog);
      IntegrationSettings settings;
      LoadIntegrationSettings(settings);
      // The run's init spec overrides the stored settings before anything is shown.
      ApplyInitSpec(g_options->init_spec, settings);
      ShowSettings(dialog, settings);
      SetForegroundWindow(dialog);
      SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(Resources().icon));
      SendDlgItemMessageW(dialog, IDC_SETUPHELPTEXT, EM_SETBKGNDCOLOR, 0, LPARAM(GetSysColor(COLOR_BTNFACE)));
      // Silent level 1 accepts the shown settings at once through the same OK path.
      if (g_options->silent == 1) SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          *g_chosen = ReadSettings(dialog);
          // Result 1 is what RunIntegrationDialog treats as accepted; Cancel leaves the caller's
          // settings untouched.
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_SHELLEXT:
          ShowSettings(dialog, ReadSettings(dialog));
          return TRUE;
        case IDC_SHELLCASCADED:
          // Shown only on Windows 11, when the cascaded box has just been cleared, and at most
          // once per run.
          if (!g_single_item_note_shown && IsWindows11() && !Checked(dialog, IDC_SHELLCASCADED)) {
            g_single_item_note_shown = true;
            ShowMessageBox(dialog, LocalizedString(IDS_SINGLETOPITEM), LocalizedString(IDS_UNINSTTITLE),
                           MB_ICONINFORMATION);
          }
          return TRUE;
        case IDC_ASSOCALL:
          ToggleAllTypes(dialog);
          return TRUE;
        case IDC_SETCONTEXTMENU:
          RunContextItemsDialog(dialog, Checked(dialog, IDC_SHELLCASCADED));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

// The shell extension box is enabled only when the settings file allows integration; the cascaded
// and icon options only while the extension is on; the legacy menu additionally only on Windows
// 11.
void ShowSettings(HWND dialog, const IntegrationSettings& settings) {
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    CheckDlgButton(dialog, kExtensionGroups[i].check_box, settings.associate[i] ? BST_CHECKED : BST_UNCHECKED);
  }
  for (const FlagBox& box : kFlagBoxes) {
    CheckDlgButton(dialog, box.id, settings.*box.field ? BST_CHECKED : BST_UNCHECKED);
  }
  EnableWindow(GetDlgItem(dialog, IDC_SHELLEXT), Settings().IntegrationAllowed());
  EnableWindow(GetDlgItem(dialog, IDC_SHELLCASCADED), settings.shell_extension != 0);
  EnableWindow(GetDlgItem(dialog, IDC_SHELLICONS), settings.shell_extension != 0);
  EnableWindow(GetDlgItem(dialog, IDC_SHELLLEGACYMENU), settings.shell_extension != 0 && IsWindows11());
}

IntegrationSettings ReadSettings(HWND dialog) {
  IntegrationSettings settings;
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    settings.associate[i] = Checked(dialog, kExtensionGroups[i].check_box) ? 1 : 0;
  }
  for (const FlagBox& box : kFlagBoxes) settings.*box.field = Checked(dialog, box.id) ? 1 : 0;
  // No box maps to ext_all, so it is always reset.
  settings.ext_all = 0;
  return settings;
}

bool RunIntegrationDialog(const RunOptions& options, IntegrationSettings& chosen) {
  g_options = &options;
  g_chosen = &chosen;
  // Modal: returns once EndDialog runs, and only then are the pointers cleared.
  const INT_PTR result = DialogBoxParamW(Resources().resource_module, L"SETUPDLG", nullptr, IntegrationDialogProc, 0);
  g_options = nullptr;
  g_chosen = nullptr;
  return result == 1;
}

}  // namespace zvx
