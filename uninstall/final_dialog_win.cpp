/*
 * Shows the last wizard page, which reports where the program is installed and offers buttons to
 * open the what's-new file, run the program, view help or visit the home page. RunFinalDialog
 * publishes the run options through a file-scope pointer for exactly as long as the modal dialog
 * runs. The dialog procedure reads those options while it initializes the page.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/dialog_language_win.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "uninstall/configurator_dialogs_win.h"
#include "uninstall/dialog_ids.h"
#include "uninstall/environment.h"
#include "uninstall/startup_win.h"
#include "uninstall/string_ids.h"

namespace zvx {

namespace {

// Non-null only inside RunFinalDialog; FinalDialogProc dereferences it without a check.
const RunOptions* g_final_options = nullptr;

void ShowInformation(HWND dialog) {
  WideString folder;
  // The current directory is reported as the installation folder.
  CurrentDirectory(folder);
  WideString text = WideString(LocalizedString(IDS_INSTINFOFOLDER)) + u":\r\n" + folder + u"\r\n\r\n";
  if (IsWindows11()) text += WideString(LocalizedString(IDS_INSTINFOASSOCIATE)) + u"\r\n\r\n";
  text += WideString(LocalizedString(IDS_INSTINFOSETTINGS)) + u"\r\n\r\n";
  SetDlgItemTextW(dialog, IDC_DONEINFO, WinText(text));
}

INT_PTR CALLBACK FinalDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // The language hook sees every message first, and the messages it handles go no further.
  if (DialogLanguageHook(dialog, message, wparam, "DONEDLG")) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(Resources().icon));
      SendDlgItemMessageW(dialog, IDC_THANKS, WM_SETFONT, WPARAM(Resources().bold_font), FALSE);
      ShowInformation(dialog);
      // In silent mode 1 the dialog closes itself during initialization, so it never waits for the
      // user.
      if (g_final_options->silent == 1) SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
        case IDCANCEL:
          // Both buttons end with 1, so the caller cannot tell which was pressed.
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_WHATSNEW:
          OpenWithShell(LocalizedString(IDS_WHATSNEWNAME));
          return TRUE;
        case IDC_RUNZORVEX:
          OpenWithShell(u"Zorvex.exe");
          return TRUE;
        case IDC_VIEWHELP:
          ShowHelpTopic(WideString());
          return TRUE;
        case IDC_HOMEPAGE:
          ShellExecuteW(nullptr, L"open", WinText(LocalizedString(IDS_HOMEURL)), nullptr, L"", SW_SHOWNORMAL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunFinalDialog(const RunOptions& options) {
  g_final_options = &options;
  DialogBoxParamW(Resources().resource_module, L"DONEDLG", nullptr, FinalDialogProc, 0);
  g_final_options = nullptr;
}

}  // namespace zvx
