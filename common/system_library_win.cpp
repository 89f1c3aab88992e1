#include <windows.h>

#include "common/paths.h"
#include "common/system_library.h"
#include "common/win_text.h"

namespace zvx {

namespace {

// The system folder, or an empty text when it cannot be read.
WideString SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return WideString();
  return FromWinText(folder);
}

// The LOAD_LIBRARY_SEARCH_* flags came with AddDllDirectory (Windows 8, or
// 7 with its loader update); older loaders reject them.
bool SearchFlagsUnderstood() {
  static const bool understood = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
  }();
  return understood;
}

}  // namespace

void* LoadSystemLibrary(const WideString& name, SystemLibraryLoad how) {
  const WideString folder = SystemFolder();
  if (folder.empty()) return nullptr;
  if (how == SystemLibraryLoad::kBest) {
    how = SearchFlagsUnderstood() ? SystemLibraryLoad::kSearchSystemFolder : SystemLibraryLoad::kAlteredSearchPath;
  }
  // The full path settles the library itself; the flag settles where its
  // dependencies come from, which a plain load would look for beside the
  // program first.
  const DWORD flags =
      how == SystemLibraryLoad::kSearchSystemFolder ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExW(WinText(JoinPath(folder, name)), nullptr, flags);
}

void HardenLibrarySearch() {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return;
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  auto set_dll_directory =
      reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (set_dll_directory == nullptr) return;
  // Any directory given takes the current folder's place in the search; the
  // system folder adds nothing that was not searched anyway. An empty text
  // means the same to Windows, but Wine takes it for "no change".
  const WideString folder = SystemFolder();
  set_dll_directory(folder.empty() ? L"" : WinText(folder));
}

}  // namespace zvx
