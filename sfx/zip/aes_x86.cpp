// AES encryption with AES-NI, and with VAES on 512-bit registers, for x86
// processors only.
#include <immintrin.h>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace x86 {
namespace {

// Eight blocks in flight hide the latency of AESENC. kFixedRounds 0 takes
// the round count at run time: one copy for every key size.
template <int kFixedRounds>
__attribute__((target("aes"))) ZVX_ALIGN_STACK void EncryptWithAesNi(const std::uint8_t* rk, int rounds,
                                                                     const std::uint8_t* in, std::size_t blocks,
                                                                     std::uint8_t* out, std::uintptr_t& stack_low) {
  // With kFixedRounds set, the round loops have a constant count; with 0, rounds is read at run
  // time.
  const int nr = kFixedRounds != 0 ? kFixedRounds : rounds;
  // Fifteen registers: the initial key plus up to 14 rounds.
  __m128i k[15];
  // All round keys are loaded once, before any block.
  for (int r = 0; r <= nr; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  __m128i* dst = reinterpret_cast<__m128i*>(out);
  std::size_t i = 0;
  // Eight blocks per pass. Each round is applied to all eight blocks before the next round, so the
  // eight AESENCs in a round do not depend on each other.
  for (; i + 8 <= blocks; i += 8) {
    __m128i b0 = _mm_xor_si128(_mm_loadu_si128(src + i + 0), k[0]);
    __m128i b1 = _mm_xor_si128(_mm_loadu_si128(src + i + 1), k[0]);
    __m128i b2 = _mm_xor_si128(_mm_loadu_si128(src + i + 2), k[0]);
    __m128i b3 = _mm_xor_si128(_mm_loadu_si128(src + i + 3), k[0]);
    __m128i b4 = _mm_xor_si128(_mm_loadu_si128(src + i + 4), k[0]);
    __m128i b5 = _mm_xor_si128(_mm_loadu_si128(src + i + 5), k[0]);
    __m128i b6 = _mm_xor_si128(_mm_loadu_si128(src + i + 6), k[0]);
    __m128i b7 = _mm_xor_si128(_mm_loadu_si128(src + i + 7), k[0]);
    for (int r = 1; r < nr; ++r) {
      b0 = _mm_aesenc_si128(b0, k[r]);
      b1 = _mm_aesenc_si128(b1, k[r]);
      b2 = _mm_aesenc_si128(b2, k[r]);
      b3 = _mm_aesenc_si128(b3, k[r]);
      b4 = _mm_aesenc_si128(b4, k[r]);
      b5 = _mm_aesenc_si128(b5, k[r]);
      b6 = _mm_aesenc_si128(b6, k[r]);
      b7 = _mm_aesenc_si128(b7, k[r]);
    }
    // AESENCLAST does the final round, the one without MixColumns.
    _mm_storeu_si128(dst + i + 0, _mm_aesenclast_si128(b0, k[nr]));
    _mm_storeu_si128(dst + i + 1, _mm_aesenclast_si128(b1, k[nr]));
    _mm_storeu_si128(dst + i + 2, _mm_aesenclast_si128(b2, k[nr]));
    _mm_storeu_si128(dst + i + 3, _mm_aesenclast_si128(b3, k[nr]));
    _mm_storeu_si128(dst + i + 4, _mm_aesenclast_si128(b4, k[nr]));
    _mm_storeu_si128(dst + i + 5, _mm_aesenclast_si128(b5, k[nr]));
    _mm_storeu_si128(dst + i + 6, _mm_aesenclast_si128(b6, k[nr]));
    _mm_storeu_si128(dst + i + 7, _mm_aesenclast_si128(b7, k[nr]));
  }
  // The 0 to 7 blocks left over go one at a time.
  for (; i < blocks; ++i) {
    __m128i b = _mm_xor_si128(_mm_loadu_si128(src + i), k[0]);
    for (int r = 1; r < nr; ++r) b = _mm_aesenc_si128(b, k[r]);
    _mm_storeu_si128(dst + i, _mm_aesenclast_si128(b, k[nr]));
  }
  // Notes this frame's stack depth in stack_low for the caller's wipe.
  NoteStackDepth(stack_low);
}

#if defined(ZVX_WIDE_PATHS)
// VAES: four blocks per 512-bit register, eight registers in flight; the
// last few blocks go through the 128-bit path.
template <int kRounds>
__attribute__((target("avx512f,vaes,aes"))) ZVX_ALIGN_STACK void EncryptWithVaes(const std::uint8_t* rk,
                                                                                 const std::uint8_t* in,
                                                                                 std::size_t blocks, std::uint8_t* out,
                                                                                 std::uintptr_t& stack_low) {
  // Each 128-bit round key is broadcast to all four lanes, so one instruction applies it to four
  // blocks.
  __m512i k[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r) {
    const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
    k[r] = _mm512_maskz_broadcast_i32x4(0xFFFF, key);  // masked: the plain form trips GCC 12's uninitialized warning
  }
  std::size_t i = 0;
  // 32 blocks per pass: 8 registers of 4 blocks, 512 bytes. Example: 45 blocks run one pass of 32,
  // then three of 4, and the last block goes through AES-NI.
  for (; i + 32 <= blocks; i += 32) {
    const std::uint8_t* src = in + 16 * i;
    __m512i b[8];
    for (int j = 0; j < 8; ++j) b[j] = _mm512_xor_si512(_mm512_loadu_si512(src + 64 * j), k[0]);
    for (int r = 1; r < kRounds; ++r) {
      for (int j = 0; j < 8; ++j) b[j] = _mm512_aesenc_epi128(b[j], k[r]);
    }
    for (int j = 0; j < 8; ++j) _mm512_storeu_si512(out + 16 * i + 64 * j, _mm512_aesenclast_epi128(b[j], k[kRounds]));
  }
  // Then 4 blocks per register for as long as four remain.
  for (; i + 4 <= blocks; i += 4) {
    __m512i b = _mm512_xor_si512(_mm512_loadu_si512(in + 16 * i), k[0]);
    for (int r = 1; r < kRounds; ++r) b = _mm512_aesenc_epi128(b, k[r]);
    _mm512_storeu_si512(out + 16 * i, _mm512_aesenclast_epi128(b, k[kRounds]));
  }
  NoteStackDepth(stack_low);
  // The depth is noted before the fallback runs, and the fallback notes its own, deeper frame.
  if (i < blocks) EncryptWithAesNi<kRounds>(rk, kRounds, in + 16 * i, blocks - i, out + 16 * i, stack_low);
}

#endif

}  // namespace

void AesEncryptNi(const std::uint8_t* round_keys, int rounds, const std::uint8_t* in, std::size_t blocks,
                  std::uint8_t* out, std::uintptr_t& stack_low) {
#if defined(ZVX_SMALL_MODULE)
  // One copy for all key sizes, taking rounds at run time.
  EncryptWithAesNi<0>(round_keys, rounds, in, blocks, out, stack_low);
#else
  // Any count other than 10 or 12 runs as 14; SetEncryptKey only ever sets 10, 12 or 14.
  switch (rounds) {
    case 10:
      EncryptWithAesNi<10>(round_keys, 10, in, blocks, out, stack_low);
      break;
    case 12:
      EncryptWithAesNi<12>(round_keys, 12, in, blocks, out, stack_low);
      break;
    default:
      EncryptWithAesNi<14>(round_keys, 14, in, blocks, out, stack_low);
      break;
  }
#endif
}

#if defined(ZVX_WIDE_PATHS)
void AesEncryptVaes(const std::uint8_t* round_keys, int rounds, const std::uint8_t* in, std::size_t blocks,
                    std::uint8_t* out, std::uintptr_t& stack_low) {
  // No run-time-round copy exists for VAES, so the same three counts are dispatched.
  switch (rounds) {
    case 10:
      EncryptWithVaes<10>(round_keys, in, blocks, out, stack_low);
      break;
    case 12:
      EncryptWithVaes<12>(round_keys, in, blocks, out, stack_low);
      break;
    default:
      EncryptWithVaes<14>(round_keys, in, blocks, out, stack_low);
      break;
  }
}
#endif

}  // namespace x86
}  // namespace zvx
