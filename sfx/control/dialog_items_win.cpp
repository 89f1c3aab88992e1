/*
 * Wraps the Win32 dialog item calls for callers that hold windows as void*. ItemText and
 * SetItemText move item text in and out as WideString. ReadLeftToRight strips right-to-left
 * layout, reading and alignment styles from an edit, but only when the process language table is
 * right-to-left.
 */
#include "sfx/control/dialog_items_win.h"

#include <windows.h>

#include "common/language_file.h"
#include "common/win_text.h"

namespace zvx {

WideString ItemText(void* dialog, int id) {
  HWND item = GetDlgItem(static_cast<HWND>(dialog), id);
  const int length = GetWindowTextLengthW(item);
  // Room for length units plus the 0 that GetWindowTextW writes. For example, a length of 5 gives
  // 6 units, and up to 5 are copied. A length of 0 or below gives a single unit.
  WideString text(std::size_t(length > 0 ? length : 0) + 1, u'\0');
  const int copied = GetWindowTextW(item, WinText(text), length + 1);
  // The text is cut to what was actually copied, not to the length estimate. A failed copy returns
  // 0 and leaves an empty text.
  text.resize(std::size_t(copied > 0 ? copied : 0));
  return text;
}

void SetItemText(void* dialog, int id, const WideString& text) {
  SetDlgItemTextW(static_cast<HWND>(dialog), id, WinText(text));
}

void ReadLeftToRight(void* edit) {
  HWND window = static_cast<HWND>(edit);
  if (window == nullptr || !ProcessLanguageTable().rtl()) return;
  const LONG_PTR right_to_left = WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LEFTSCROLLBAR;
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~right_to_left);
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR(ES_RIGHT | ES_CENTER));
  // Style bits set through SetWindowLongPtrW take effect on the frame only after SWP_FRAMECHANGED.
  // InvalidateRect then repaints the text with the new alignment.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  InvalidateRect(window, nullptr, TRUE);
}

}  // namespace zvx
