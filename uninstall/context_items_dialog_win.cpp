/*
 * Runs the context-menu items dialog. It loads the check boxes from the menu-item values (and, for
 * the Windows 11 top-level menu, from the top-menu values) along with the AlwaysArc mask text, and
 * writes all of them back on OK. g_classic is set when the dialog opens and read by the save, so a
 * save relies on the initialisation of the same dialog. RunContextItemsDialog passes cascaded to
 * the dialog as lparam 1 or 0.
 */
#include <windows.h>

#include "common/dialog_language_win.h"
#include "common/win_text.h"
#include "uninstall/configurator_dialogs_win.h"
#include "uninstall/dialog_ids.h"
#include "uninstall/environment.h"
#include "uninstall/settings_store.h"
#include "uninstall/startup_win.h"

namespace zvx {

namespace {

// Whether the dialog edits the classic (or cascaded) menu rather than the
// Windows 11 top-level one; decided when it opens, needed by OK.
bool g_classic = true;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void Hide(HWND dialog, int id) { ShowWindow(GetDlgItem(dialog, id), SW_HIDE); }

// At most one box per group ends up checked: the first item, in table order, whose stored value is
// nonzero. For example, if two group-2 items are both stored as 1, only the first is checked.
void LoadTopMenuItems(HWND dialog) {
  int checked_groups = 0;  // bit per group that already has its item
  for (const TopMenuItem& item : kTopMenuItems) {
    const int bit = 1 << item.group;
    const bool on =
        (checked_groups & bit) == 0 && Settings().ReadDword(kTopMenuItemsKey, item.value_name, item.default_value) != 0;
    CheckDlgButton(dialog, item.check_box, on ? BST_CHECKED : BST_UNCHECKED);
    if (on) checked_groups |= bit;
  }
}

void InitContextItems(HWND dialog, bool cascaded) {
  // The classic design is used when the caller asks for the cascaded menu or when the system is
  // not Windows 11.
  g_classic = cascaded || !IsWindows11();
  if (g_classic) {
    for (const TopMenuItem& item : kTopMenuItems) Hide(dialog, item.check_box);
  } else {
    // The top-level design has no submenu, so submenu items are hidden there.
    for (const ContextMenuItem& item : kContextMenuItems) {
      if (item.submenu) Hide(dialog, item.check_box);
    }
    LoadTopMenuItems(dialog);
  }
  // Every item is loaded, hidden ones included, so OK writes hidden items back with their loaded
  // state.
  for (const ContextMenuItem& item : kContextMenuItems) {
    const bool on = Settings().ReadDword(kMenuItemsKey, item.value_name, item.default_value) != 0;
    CheckDlgButton(dialog, item.check_box, on ? BST_CHECKED : BST_UNCHECKED);
  }
  WideString masks;
  Settings().ReadString(SettingsRoot::kCurrentUser, kMenuItemsKey, u"AlwaysArc", kAlwaysArcCapacity, kAlwaysArcDefault,
                        masks);
  SetDlgItemTextW(dialog, IDC_CONTEXTALWAYSARC, WinText(masks));
  // File masks read left to right in any language.
  DWORD layout = 0;
  if (GetProcessDefaultLayout(&layout) && (layout & LAYOUT_RTL) != 0) {
    HWND edit = GetDlgItem(dialog, IDC_CONTEXTALWAYSARC);
    // Clearing WS_EX_RTLREADING keeps the masks in left-to-right reading order.
    SetWindowLongW(edit, GWL_EXSTYLE, GetWindowLongW(edit, GWL_EXSTYLE) & ~WS_EX_RTLREADING);
  }
}

void SaveContextItems(HWND dialog) {
  for (const ContextMenuItem& item : kContextMenuItems) {
    // Writes run for every item, so the saved values are exactly the boxes' states.
    Settings().WriteDword(SettingsRoot::kCurrentUser, kMenuItemsKey, item.value_name, Checked(dialog, item.check_box));
  }
  if (!g_classic) {
    for (const TopMenuItem& item : kTopMenuItems) {
      Settings().WriteDword(SettingsRoot::kCurrentUser, kTopMenuItemsKey, item.value_name,
                            Checked(dialog, item.check_box));
    }
  }
  wchar_t masks[kAlwaysArcCapacity] = {};
  // Text longer than the buffer is cut to kAlwaysArcCapacity minus one characters.
  GetDlgItemTextW(dialog, IDC_CONTEXTALWAYSARC, masks, int(kAlwaysArcCapacity));
  Settings().WriteString(SettingsRoot::kCurrentUser, kMenuItemsKey, u"AlwaysArc", FromWinText(masks));
  // Flush runs once, after every value has been written.
  Settings().Flush();
}

INT_PTR CALLBACK ContextItemsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The language hook sees every message first and consumes those it handles.
  if (DialogLanguageHook(dialog, message, wparam, "SETUPCONTEXTITEMS", u"HELPContextItems")) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      InitContextItems(dialog, lparam != 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        SaveContextItems(dialog);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool RunContextItemsDialog(HWND owner, bool cascaded) {
  // Only OK ends the dialog with 1. Cancel gives 0, and a failure to create the dialog gives -1,
  // so both read as false.
  return DialogBoxParamW(Resources().resource_module, L"SETUPCONTEXTITEMS", owner, ContextItemsDialogProc,
                         cascaded ? 1 : 0) == 1;
}

}  // namespace zvx
