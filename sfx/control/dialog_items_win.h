// Windows only: small helpers the prompt dialogs share for their items.
#pragma once

#include "common/types.h"

namespace zvx {

// The text of a dialog item (dialog is an HWND).
WideString ItemText(void* dialog, int id);
void SetItemText(void* dialog, int id, const WideString& text);

// In a right-to-left language an edit holding a path or file name (an
// HWND) reads left to right; nothing changes in a left-to-right language.
void ReadLeftToRight(void* edit);

}  // namespace zvx
