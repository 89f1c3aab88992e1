// Feature detection for x86 processors: CPUID, and XGETBV for the register
// states the system saves.
#include <cpuid.h>

#include <cstdint>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace x86 {
namespace {

bool Bit(unsigned value, int bit) { return ((value >> bit) & 1u) != 0; }

// XCR0: which register states the system saves on a context switch.
std::uint64_t ReadXcr0() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t(hi) << 32) | lo;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return f;
  const unsigned max_leaf = eax;
  if (max_leaf < 1) return f;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  const bool sse2 = Bit(edx, 26);
  f.ssse3 = sse2 && Bit(ecx, 9);
  f.sse41 = f.ssse3 && Bit(ecx, 19);
  f.pclmulqdq = sse2 && Bit(ecx, 1);
  f.aesni = sse2 && Bit(ecx, 25);
  const bool osxsave = Bit(ecx, 27);
  const bool avx = Bit(ecx, 28);

  unsigned ebx7 = 0, ecx7 = 0;
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx7, ecx7, edx);
  }
  f.sha = f.sse41 && Bit(ebx7, 29);
  f.bmi2 = Bit(ebx7, 8);

  std::uint64_t xcr0 = osxsave ? ReadXcr0() : 0;
  const bool os_ymm = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
  const bool os_zmm = (xcr0 & 0xE6) == 0xE6;  // plus opmask and both ZMM halves
  f.avx2 = avx && os_ymm && Bit(ebx7, 5);
  f.avx512f = f.avx2 && os_zmm && Bit(ebx7, 16);
  f.avx512vl = f.avx512f && Bit(ebx7, 31);
  f.vaes = f.avx2 && f.aesni && Bit(ecx7, 9);
  f.vpclmulqdq = f.avx2 && f.pclmulqdq && Bit(ecx7, 10);
  return f;
}

}  // namespace x86
}  // namespace zvx
