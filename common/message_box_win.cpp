/*
 * Keeps a right-to-left flag, set once the language is known, and adds right alignment and
 * right-to-left reading to every box shown through ShowMessageBox.
 */
#include <windows.h>

#include "common/message_box.h"
#include "common/win_text.h"

namespace zvx {

namespace {
bool g_right_to_left = false;
}

void SetMessageBoxRightToLeft(bool rtl) { g_right_to_left = rtl; }

int ShowMessageBox(void* owner, const WideString& text, const WideString& caption, unsigned style) {
  if (g_right_to_left) style |= MB_RIGHT | MB_RTLREADING;
  return MessageBoxW(static_cast<HWND>(owner), WinText(text), WinText(caption), style);
}

}  // namespace zvx
