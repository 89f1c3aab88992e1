#include <windows.h>

#include "sfx/zip/protect_memory_platform.h"

#include "common/system_library.h"

namespace zvx {
namespace platform {

namespace {
using ProtectFn = BOOL(WINAPI*)(LPVOID, DWORD, DWORD);
struct Crypt32 {
  ProtectFn protect = nullptr;
  ProtectFn unprotect = nullptr;
};

// Looked up once; the library stays loaded until the process ends.
const Crypt32& Functions() {
  static const Crypt32 functions = [] {
    Crypt32 f;
    if (HMODULE module = static_cast<HMODULE>(LoadSystemLibrary(u"Crypt32.dll"))) {
      f.protect = reinterpret_cast<ProtectFn>(reinterpret_cast<void*>(GetProcAddress(module, "CryptProtectMemory")));
      f.unprotect =
          reinterpret_cast<ProtectFn>(reinterpret_cast<void*>(GetProcAddress(module, "CryptUnprotectMemory")));
    }
    return f;
  }();
  return functions;
}
}  // namespace

bool SystemProtectMemory(void* buffer, std::size_t length, bool protect, bool cross_process, bool& ok) {
  const ProtectFn fn = protect ? Functions().protect : Functions().unprotect;
  if (fn == nullptr) return false;
  // CRYPTPROTECTMEMORY_SAME_PROCESS 0, CRYPTPROTECTMEMORY_CROSS_PROCESS 1
  ok = fn(buffer, DWORD(length), cross_process ? 1 : 0) != FALSE;
  return true;
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

}  // namespace platform
}  // namespace zvx
