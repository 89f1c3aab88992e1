/*
 * Supplies the Windows side of memory protection: SystemMemoryProtection loads Crypt32 and looks
 * up CryptProtectMemory and CryptUnprotectMemory into file-level pointers, and hands out thin
 * wrappers that turn the cross_process flag into the call's flags value. Also reports the current
 * process and logon session ids.
 */
#include <windows.h>

#include "sfx/zip/protect_memory_platform.h"

#include "common/system_library.h"

namespace zvx {
namespace platform {

namespace {
using CryptFn = BOOL(WINAPI*)(LPVOID, DWORD, DWORD);
CryptFn g_protect = nullptr;
CryptFn g_unprotect = nullptr;

// CRYPTPROTECTMEMORY_SAME_PROCESS 0, CRYPTPROTECTMEMORY_CROSS_PROCESS 1
bool Protect(void* buffer, std::uint32_t length, bool cross_process) {
  // Only reached through functions.protect, which is set only once g_protect is non-null.
  return g_protect(buffer, length, cross_process ? 1 : 0) != FALSE;
}
bool Unprotect(void* buffer, std::uint32_t length, bool cross_process) {
  return g_unprotect(buffer, length, cross_process ? 1 : 0) != FALSE;
}
}  // namespace

// The library stays loaded until the process ends.
MemoryProtection SystemMemoryProtection() {
  MemoryProtection functions;
  if (HMODULE module = static_cast<HMODULE>(LoadSystemLibrary(u"Crypt32.dll"))) {
    g_protect = reinterpret_cast<CryptFn>(reinterpret_cast<void*>(GetProcAddress(module, "CryptProtectMemory")));
    g_unprotect = reinterpret_cast<CryptFn>(reinterpret_cast<void*>(GetProcAddress(module, "CryptUnprotectMemory")));
    // Each direction is offered only when its lookup succeeded; the other stays null in the
    // returned MemoryProtection.
    if (g_protect != nullptr) functions.protect = Protect;
    if (g_unprotect != nullptr) functions.unprotect = Unprotect;
  }
  return functions;
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

std::uint32_t SessionId() {
  DWORD session = 0;
  // A failed lookup reports session 0.
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

}  // namespace platform
}  // namespace zvx
