// Clearing key material: stores the compiler may not drop as dead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvx {

void WipeMemory(void* buffer, std::size_t n);

// The processor paths of the primitives leave key-dependent values in vector
// registers and in stack slots of the compiler's choosing, out of reach of
// WipeMemory. Each path notes how deep its stack went; once it has returned,
// its caller clears both with WipeVectorWork.
constexpr std::uintptr_t kNoStackNoted = ~std::uintptr_t(0);

// Lowers lowest to the stack pointer of the function this is inlined into.
__attribute__((always_inline)) inline void NoteStackDepth(std::uintptr_t& lowest) {
  std::uintptr_t sp;
#if defined(__x86_64__)
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
  __asm__ __volatile__("mov %%esp, %0" : "=r"(sp));
#else
  sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
  if (sp < lowest) lowest = sp;
}

// Zeroes every vector register the processor has.
void ZeroVectorRegisters();
// Zeroes the stack from lowest (less a leaf function's red zone) up to the
// caller's own frame: where the frames of the caller's last callee were.
void WipeStackBelowCaller(std::uintptr_t lowest);

// Inlined even in unoptimised builds, so that no frame of its own lies over
// the returned path's frame unwiped.
__attribute__((always_inline)) inline void WipeVectorWork(std::uintptr_t lowest) {
  ZeroVectorRegisters();
  WipeStackBelowCaller(lowest);
}

}  // namespace zvx
