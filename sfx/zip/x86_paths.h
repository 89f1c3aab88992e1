// The x86 instruction paths of the primitives, each in a *_x86.cpp file of
// its own. They are built only for x86 processors and not in a generic build
// (ZVX_GENERIC_ONLY); ZVX_X86_PATHS says whether they are there. The
// primitives call them only after GetCpuFeatures() has said the processor
// can run them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sfx/zip/cpu_features.h"

namespace zvx {

#if defined(ZVX_X86_PATHS)
constexpr bool kHaveX86Paths = true;
#else
constexpr bool kHaveX86Paths = false;
#endif
// The 512-bit paths and the second PBKDF2 lane (not in the size-bound module).
#if defined(ZVX_X86_PATHS) && !defined(ZVX_SMALL_MODULE)
#define ZVX_WIDE_PATHS 1
constexpr bool kHaveWidePaths = true;
#else
constexpr bool kHaveWidePaths = false;
#endif

// The portable table path, which the folding paths finish with.
std::uint32_t Crc32Slicing16(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

namespace x86 {

// What CPUID and XGETBV report.
CpuFeatures DetectCpuFeatures();

std::uint32_t Crc32Clmul(std::uint32_t crc, const std::uint8_t* p, std::size_t n);
std::uint32_t Crc32ClmulAvx512(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

// blocks whole 16-byte blocks, ECB, with rounds 10, 12 or 14. Each lowers
// stack_low to the deepest stack it used (for WipeVectorWork).
void AesEncryptNi(const std::uint8_t* round_keys, int rounds, const std::uint8_t* in, std::size_t blocks,
                  std::uint8_t* out, std::uintptr_t& stack_low);
void AesEncryptVaes(const std::uint8_t* round_keys, int rounds, const std::uint8_t* in, std::size_t blocks,
                    std::uint8_t* out, std::uintptr_t& stack_low);

void Sha1CompressNi(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks, std::uintptr_t& stack_low);
// The PBKDF2 inner loop for one or two blocks side by side (lanes).
void Sha1Pbkdf2LoopNi(int lanes, const std::uint32_t inner[5], const std::uint32_t outer[5], std::uint32_t (*u)[5],
                      std::uint32_t (*t)[5], std::uint32_t rounds, std::uintptr_t& stack_low);

}  // namespace x86
}  // namespace zvx
