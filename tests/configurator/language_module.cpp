// A stand-in for the archiver's optional language module "zvxlng.dll". The
// configurator loads it as data only, so this code must never run: if it
// does, it leaves a file beside itself that the test looks for.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 32];
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      wchar_t* name = path + length;
      while (name > path && name[-1] != L'\\') --name;
      lstrcpyW(name, L"zvxlng_code_ran");
      HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}
