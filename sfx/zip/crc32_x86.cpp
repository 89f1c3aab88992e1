// CRC-32 by carry-less multiplication (PCLMULQDQ, and VPCLMULQDQ on 512-bit
// registers), for x86 processors only.
#include <immintrin.h>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace x86 {
namespace {

// ---- Carry-less multiplication (folding) ----
// A 16-byte chunk loaded little-endian is a 128-bit reflected polynomial: bit
// i holds the coefficient of x^(127-i). Folding a chunk A forward by D bits
// replaces A * x^D by two 64x64 products with x^(D+64) and x^D reduced mod P,
// which is congruent and still fits 128 bits. A reflected 64x64 product comes
// out one bit short of a reflected 128-bit value (an extra factor x), so the
// constants use exponents one lower.

constexpr std::uint32_t XPowerModP(unsigned exponent) {
  std::uint32_t r = 1;  // normal bit order: bit e holds x^e
  for (unsigned i = 0; i < exponent; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

constexpr std::uint32_t Reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// x^e mod P as a reflected 64-bit multiplier (bit j holds x^(63-j)).
constexpr std::uint64_t Multiplier(unsigned e) { return std::uint64_t(Reflect32(XPowerModP(e))) << 32; }

struct FoldPair {
  std::uint64_t low;   // multiplies the low quadword: x^(D+64), less one
  std::uint64_t high;  // multiplies the high quadword: x^D, less one
};

constexpr FoldPair Fold(unsigned distance_bits) {
  return {Multiplier(distance_bits + 63), Multiplier(distance_bits - 1)};
}

constexpr FoldPair kFold128 = Fold(128);
constexpr FoldPair kFold256 = Fold(256);
constexpr FoldPair kFold384 = Fold(384);
constexpr FoldPair kFold512 = Fold(512);
constexpr FoldPair kFold1024 = Fold(1024);
constexpr FoldPair kFold1536 = Fold(1536);
constexpr FoldPair kFold2048 = Fold(2048);

#define ZVX_CLMUL_TARGET __attribute__((target("pclmul")))
#define ZVX_CLMUL_INLINE __attribute__((always_inline, target("pclmul"))) inline

ZVX_CLMUL_INLINE __m128i Pair128(FoldPair f) { return _mm_set_epi64x((long long)f.high, (long long)f.low); }

ZVX_CLMUL_INLINE __m128i Fold128(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

ZVX_CLMUL_INLINE __m128i Load128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The 128-bit remainder is congruent to everything folded so far, so its CRC
// from 0 is the register; the table code does that and the tail.
ZVX_CLMUL_INLINE std::uint32_t Finish(__m128i x, const std::uint8_t* tail, std::size_t n) {
  alignas(16) std::uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), x);
  return Crc32Slicing16(Crc32Slicing16(0, bytes, sizeof bytes), tail, n);
}

ZVX_CLMUL_INLINE __m128i FoldSingles(__m128i x, const std::uint8_t*& p, std::size_t& n) {
  const __m128i k128 = Pair128(kFold128);
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(Fold128(x, k128), Load128(p));
  return x;
}

#if defined(ZVX_WIDE_PATHS)
#define ZVX_AVX512_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul")))
#define ZVX_AVX512_INLINE __attribute__((always_inline, target("avx512f,vpclmulqdq,pclmul"))) inline

ZVX_AVX512_INLINE __m512i Pair512(FoldPair f) {
  const long long h = (long long)f.high, l = (long long)f.low;
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

// Folds x and adds the data d: a ^ b ^ d in one ternary-logic operation.
ZVX_AVX512_INLINE __m512i Fold512(__m512i x, __m512i k, __m512i d) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), d, 0x96);
}

ZVX_AVX512_INLINE __m512i Load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
#endif

}  // namespace

ZVX_CLMUL_TARGET ZVX_ALIGN_STACK std::uint32_t Crc32Clmul(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  if (n < 64) return Crc32Slicing16(crc, p, n);
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(crc)));
  __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = Pair128(kFold512);
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(Fold128(x0, k512), Load128(p));
    x1 = _mm_xor_si128(Fold128(x1, k512), Load128(p + 16));
    x2 = _mm_xor_si128(Fold128(x2, k512), Load128(p + 32));
    x3 = _mm_xor_si128(Fold128(x3, k512), Load128(p + 48));
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(Fold128(x0, Pair128(kFold384)), Fold128(x1, Pair128(kFold256))),
                            _mm_xor_si128(Fold128(x2, Pair128(kFold128)), x3));
  x = FoldSingles(x, p, n);
  return Finish(x, p, n);
}

#if defined(ZVX_WIDE_PATHS)
// Same scheme with four 512-bit registers: sixteen chunks per 256 bytes.
ZVX_AVX512_TARGET ZVX_ALIGN_STACK std::uint32_t Crc32ClmulAvx512(std::uint32_t crc, const std::uint8_t* p,
                                                                 std::size_t n) {
  if (n < 256) return Crc32Clmul(crc, p, n);
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(int(crc)), 0));
  __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256;
  n -= 256;
  const __m512i k2048 = Pair512(kFold2048);
  for (; n >= 256; n -= 256, p += 256) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
  }
  const __m512i k512 = Pair512(kFold512);
  __m512i z = Fold512(z2, k512, z3);
  z = _mm512_xor_si512(z, Fold512(z1, Pair512(kFold1024), Fold512(z0, Pair512(kFold1536), _mm512_setzero_si512())));
  for (; n >= 64; n -= 64, p += 64) z = Fold512(z, k512, Load512(p));
  // Lanes 0..2 forward by 384, 256 and 128 bits onto lane 3.
  const __m512i lanes =
      _mm512_set_epi64(0, 0, (long long)kFold128.high, (long long)kFold128.low, (long long)kFold256.high,
                       (long long)kFold256.low, (long long)kFold384.high, (long long)kFold384.low);
  const __m512i folded = Fold512(z, lanes, _mm512_setzero_si512());
  // Masked extracts: GCC 12 warns about the undefined merge source of the plain ones.
  __m128i x = _mm_xor_si128(
      _mm_xor_si128(_mm512_maskz_extracti32x4_epi32(0xF, folded, 0), _mm512_maskz_extracti32x4_epi32(0xF, folded, 1)),
      _mm_xor_si128(_mm512_maskz_extracti32x4_epi32(0xF, folded, 2), _mm512_maskz_extracti32x4_epi32(0xF, z, 3)));
  x = FoldSingles(x, p, n);
  return Finish(x, p, n);
}

#endif

#undef ZVX_CLMUL_TARGET
#undef ZVX_CLMUL_INLINE
#undef ZVX_AVX512_TARGET
#undef ZVX_AVX512_INLINE

}  // namespace x86
}  // namespace zvx
