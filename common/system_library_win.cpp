#include <windows.h>

#include "common/paths.h"
#include "common/system_library.h"
#include "common/win_text.h"

namespace zvx {

void* LoadSystemLibrary(const WideString& name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW(WinText(JoinPath(FromWinText(folder), name)));
}

void HardenLibrarySearch() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return;
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  auto set_dll_directory =
      reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (set_dll_directory != nullptr) set_dll_directory(L"");
}

}  // namespace zvx
