// Windows only: every message box of both programs goes through here, so a
// right-to-left language gets right-aligned, right-to-left reading boxes.
#pragma once

#include "common/types.h"

namespace zvx {

void SetMessageBoxRightToLeft(bool rtl);
// MessageBoxW; owner is an HWND or null. Returns the button pressed.
int ShowMessageBox(void* owner, const WideString& text, const WideString& caption, unsigned style);

}  // namespace zvx
