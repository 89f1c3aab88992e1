#include "sfx/zip/wipe_memory.h"

#include <cstring>

namespace zvx {

void WipeMemory(void* buffer, std::size_t n) {
  if (n == 0) return;
  std::memset(buffer, 0, n);
  // The barrier claims to read the memory, so the stores above stay.
  __asm__ __volatile__("" : : "r"(buffer) : "memory");
}

#if !defined(ZVX_X86_PATHS)

// No processor paths in this build, so nothing of theirs to clear.
void ZeroVectorRegisters() {}
void WipeStackBelowCaller(std::uintptr_t) {}

#endif

}  // namespace zvx
