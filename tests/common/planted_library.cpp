// A harmless library that the library-loading tests plant under the names of
// system libraries: whichever process loads it shows where it was found.
#include <windows.h>

extern "C" __declspec(dllexport) int zvx_planted_library() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
