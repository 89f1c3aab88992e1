/*
 * Shows the shell's folder dialog, limited to file-system folders, and turns the chosen item list
 * into a path through PathFromItemList, which reads it into a MAX_PATH buffer. The shell allocator
 * is obtained before the dialog, frees the returned item list, and is released on every path once
 * obtained.
 */
#include <windows.h>
#include <shlobj.h>

#include "common/shell_paths.h"
#include "common/win_text.h"

namespace zvx {

bool PathFromItemList(const void* item_list, WideString& out) {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(item_list), buffer)) return false;
  out = FromWinText(buffer);
  return true;
}

bool BrowseForFolder(void* owner, const WideString& title, WideString& out) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return false;
  BROWSEINFOW info = {};
  info.hwndOwner = static_cast<HWND>(owner);
  info.lpszTitle = WinText(title);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  bool ok = false;
  if (item != nullptr) {
    ok = PathFromItemList(item, out);
    // The item list comes from the shell, so the shell's allocator must be the one to free it.
    allocator->Free(item);
  }
  allocator->Release();
  return ok;
}

}  // namespace zvx
