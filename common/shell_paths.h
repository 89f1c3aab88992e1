// Windows only: paths that come from the shell.
#pragma once

#include "common/types.h"

namespace zvx {

// The shell's folder dialog; false when the user cancels or the shell's
// allocator is unavailable. owner is an HWND.
bool BrowseForFolder(void* owner, const WideString& title, WideString& out);
// The file-system path of a shell item list (an LPCITEMIDLIST).
bool PathFromItemList(const void* item_list, WideString& out);

}  // namespace zvx
