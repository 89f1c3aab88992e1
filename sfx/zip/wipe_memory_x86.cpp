// Clearing what the x86 processor paths leave behind: vector registers and
// the stack below the caller.
#include <immintrin.h>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// A leaf function may use this much below its stack pointer (x86-64 System V).
#if defined(__x86_64__) && !defined(_WIN32)
constexpr std::uintptr_t kRedZone = 128;
#else
constexpr std::uintptr_t kRedZone = 0;
#endif
// More than any processor path's frame; a wrong note costs no more than this.
constexpr std::uintptr_t kMostStack = 64 * 1024;

// The clobbers tell the compiler; registers it must preserve for its caller
// come back with the caller's values, the others stay zero.
__attribute__((noinline, target("sse2"))) void ZeroXmmRegisters() {
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#if defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
          : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}

// VZEROALL clears the first 16 registers (8 in 32-bit code) whole.
__attribute__((noinline, target("avx"))) void ZeroYmmRegisters() { _mm256_zeroall(); }

__attribute__((noinline, target("avx512f"))) void ZeroZmmRegisters() {
  _mm256_zeroall();
#if defined(__x86_64__)
  __asm__ __volatile__(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
            "xmm28", "xmm29", "xmm30", "xmm31");
#endif
}

}  // namespace

void ZeroVectorRegisters() {
  const CpuFeatures& cpu = GetCpuFeatures();
  if (cpu.avx512f) {
    ZeroZmmRegisters();
  } else if (cpu.avx2) {
    ZeroYmmRegisters();
  } else {
    ZeroXmmRegisters();
  }
}

// A leaf without a frame: everything below its stack pointer, down to
// lowest, belonged to the frames of its caller's previous callee. Only
// called after a processor path, so SSE2 is there.
__attribute__((noinline, no_sanitize_address, target("sse2"))) void WipeStackBelowCaller(std::uintptr_t lowest) {
  if (lowest == kNoStackNoted) return;
  std::uintptr_t sp;
#if defined(__x86_64__)
  __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#else
  __asm__ __volatile__("mov %%esp, %0" : "=r"(sp));
#endif
  if (lowest < kRedZone || lowest - kRedZone >= sp) return;
  std::uintptr_t count = (sp - (lowest - kRedZone) + 15) & ~std::uintptr_t(15);
  if (count > kMostStack) count = kMostStack;
  std::uintptr_t p = sp - count;
  // Plain stores, not a call: a call would put a frame of its own there.
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n"
      "1:\n\t"
      "movups %%xmm0, (%0)\n\t"
      "add $16, %0\n\t"
      "cmp %1, %0\n\t"
      "jb 1b"
      : "+r"(p)
      : "r"(sp)
      : "xmm0", "memory", "cc");
}

}  // namespace zvx
