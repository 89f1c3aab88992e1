// The rename question "RENAMEDLG", behind the replace question's Rename.
#include <windows.h>

#include "common/dialog_language_win.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/dialog_items_win.h"
#include "sfx/control/message_table.h"
#include "sfx/control/prompts_win.h"

namespace zvx {

namespace {

// The language hook sees every message before the switch handles it. lparam is the caller's
// WideString, a path, and the dialog edits only its NameOf part.
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      // The string's address is kept in DWLP_USER so that OK can write the edited text back.
      // DialogBoxParamW blocks until EndDialog, so the caller's string outlives the dialog.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      const WideString name = NameOf(*reinterpret_cast<WideString*>(lparam));
      SetItemText(dialog, IDC_RENAMEOLD, LeftToRightName(name));
      SetItemText(dialog, IDC_RENAMENEW, name);
      ReadLeftToRight(GetDlgItem(dialog, IDC_RENAMENEW));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        *reinterpret_cast<WideString*>(GetWindowLongPtrW(dialog, DWLP_USER)) = ItemText(dialog, IDC_RENAMENEW);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      // Cancel leaves the caller's string untouched, so AskNewName returns false with name as it
      // was.
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// On OK the whole string is replaced by the field's text, which starts as only the name part.
bool AskNewName(void* owner, WideString& name) {
  // The dialog changes name only on OK.
  return DialogBoxParamW(GetModuleHandleW(nullptr), L"RENAMEDLG", static_cast<HWND>(owner), RenameDialogProc,
                         reinterpret_cast<LPARAM>(&name)) == IDOK;
}

}  // namespace zvx
