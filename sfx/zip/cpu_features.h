// What the processor and the operating system allow, read once per process.
// The primitives pick their instruction paths from it.
#pragma once

namespace zvx {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool pclmulqdq = false;
  bool aesni = false;
  bool sha = false;
  bool bmi2 = false;
  // The wide paths also need the system to save the wide registers (XGETBV).
  bool avx2 = false;
  bool avx512f = false;
  bool avx512vl = false;
  bool vaes = false;
  bool vpclmulqdq = false;
};

const CpuFeatures& GetCpuFeatures();

}  // namespace zvx

// SIMD entry points: 32-bit Windows only promises a 4-byte aligned stack.
#if defined(__i386__)
#define ZVX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ZVX_ALIGN_STACK
#endif
