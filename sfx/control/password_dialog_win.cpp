// The password question "GETPASSWORD1".
#include <windows.h>

#include "common/dialog_language_win.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/dialog_items_win.h"
#include "sfx/control/message_table.h"
#include "sfx/control/prompts_win.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// Passed to the dialog as its creation parameter and kept in DWLP_USER; both pointers refer to
// ShowPasswordDialog's arguments, which outlive the modal dialog.
struct PasswordDialogData {
  const WideString* entry_name;
  ProtectedPassword* typed;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetItemText(dialog, IDC_PASSWORDNAME,
                  LeftToRightName(*reinterpret_cast<PasswordDialogData*>(lparam)->entry_name));
      // The edit accepts one unit fewer than the buffer below holds, which leaves room for the
      // terminating zero that GetDlgItemTextW writes.
      SendDlgItemMessageW(dialog, IDC_PASSWORDEDIT, EM_LIMITTEXT, ProtectedPassword::kUnits - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        // WM_COMMAND only arrives after WM_INITDIALOG, so the pointer stored there is already set.
        auto* data = reinterpret_cast<PasswordDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
        wchar_t buffer[ProtectedPassword::kUnits] = {};
        GetDlgItemTextW(dialog, IDC_PASSWORDEDIT, buffer, int(ProtectedPassword::kUnits));
        data->typed->Set(reinterpret_cast<const char16_t*>(buffer));
        // The stack copy of the typed text is wiped as soon as typed holds it.
        WipeMemory(buffer, sizeof buffer);
        EndDialog(dialog, 1);
        return TRUE;
      }
      // Cancel, which Esc and the close box also send, ends with 0 and leaves typed untouched.
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowPasswordDialog(void* owner, const WideString& entry_name, ProtectedPassword& typed) {
  PasswordDialogData data = {&entry_name, &typed};
  // Only an end code of 1, from OK, counts as true; a dialog that cannot be created returns 0 or
  // -1 and so gives false too.
  return DialogBoxParamW(GetModuleHandleW(nullptr), L"GETPASSWORD1", static_cast<HWND>(owner), PasswordDialogProc,
                         reinterpret_cast<LPARAM>(&data)) == 1;
}

}  // namespace zvx
