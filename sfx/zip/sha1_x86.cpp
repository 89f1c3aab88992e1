// SHA-1 with the SHA instructions (SHA-NI), for x86 processors only.
#include <immintrin.h>

#include <utility>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace x86 {
namespace {

// Bit length of a 20-byte message behind one 64-byte key block.
constexpr std::uint32_t kHmacShortBits = (64 + 20) * 8;

// Registers hold A..D with A in the top dword, and E in the top dword of its
// own register; message words are big-endian words with W0 on top.

#define ZVX_SHA_TARGET __attribute__((target("sha,sse4.1")))
#define ZVX_SHA_INLINE __attribute__((always_inline, target("sha,sse4.1"))) inline

struct NiLane {
  __m128i abcd;
  __m128i e;
  __m128i msg[4];
  __m128i e_plus_w;  // E (or the next E) plus the group's first word
  __m128i abcd_start;
  __m128i e_start;
  __m128i abcd_prev;
};

ZVX_SHA_INLINE void NiBegin(NiLane& l) {
  l.abcd_start = l.abcd;
  l.e_start = l.e;
  l.e_plus_w = _mm_add_epi32(l.e, l.msg[0]);
}

// Four rounds; the message for four groups ahead is scheduled alongside.
template <int G>
ZVX_SHA_INLINE void NiGroup(NiLane& l) {
  l.abcd_prev = l.abcd;
  l.abcd = _mm_sha1rnds4_epu32(l.abcd, l.e_plus_w, G / 5);
  if constexpr (G < 19) l.e_plus_w = _mm_sha1nexte_epu32(l.abcd_prev, l.msg[(G + 1) % 4]);
  if constexpr (G < 16) {
    const __m128i partial = _mm_xor_si128(_mm_sha1msg1_epu32(l.msg[G % 4], l.msg[(G + 1) % 4]), l.msg[(G + 2) % 4]);
    l.msg[G % 4] = _mm_sha1msg2_epu32(partial, l.msg[(G + 3) % 4]);
  }
}

ZVX_SHA_INLINE void NiEnd(NiLane& l) {
  l.e = _mm_sha1nexte_epu32(l.abcd_prev, l.e_start);
  l.abcd = _mm_add_epi32(l.abcd, l.abcd_start);
}

// Blocks side by side (PBKDF2): the round instructions have long latency,
// so a second chain fills the gaps.
template <int G, int kLanes>
ZVX_SHA_INLINE void NiGroupLanes(NiLane (&l)[kLanes]) {
  for (int k = 0; k < kLanes; ++k) NiGroup<G>(l[k]);
}

template <int kLanes, int... G>
ZVX_SHA_INLINE void NiAllGroupsInterleaved(NiLane (&l)[kLanes], std::integer_sequence<int, G...>) {
  (NiGroupLanes<G>(l), ...);
}

ZVX_SHA_INLINE __m128i NiByteSwapMask() { return _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL); }

ZVX_SHA_TARGET ZVX_ALIGN_STACK void CompressShaNi(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks,
                                                  std::uintptr_t& stack_low) {
  const __m128i swap = NiByteSwapMask();
  NiLane l[1];
  l[0].abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  l[0].e = _mm_set_epi32(int(h[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 4; ++i)
      l[0].msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap);
    NiBegin(l[0]);
    NiAllGroupsInterleaved(l, std::make_integer_sequence<int, 20>());
    NiEnd(l[0]);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(l[0].abcd, 0x1B));
  h[4] = std::uint32_t(_mm_extract_epi32(l[0].e, 3));
  NoteStackDepth(stack_low);
}

// The message block of a 20-byte HMAC input (a previous digest in registers).
ZVX_SHA_INLINE void NiShortMessage(NiLane& l, __m128i abcd, __m128i e, __m128i pad, __m128i length) {
  l.msg[0] = abcd;
  l.msg[1] = _mm_blend_epi16(pad, e, 0xC0);  // E on top, then the 0x80 byte
  l.msg[2] = _mm_setzero_si128();
  l.msg[3] = length;
}

// The PBKDF2 loop for kLanes blocks: u = HMAC(u) repeated, t ^= u each
// time. Digests stay in registers, already in message word order.
template <int kLanes>
ZVX_SHA_TARGET ZVX_ALIGN_STACK void Pbkdf2LoopShaNi(const std::uint32_t inner[5], const std::uint32_t outer[5],
                                                    std::uint32_t (*u)[5], std::uint32_t (*t)[5], std::uint32_t rounds,
                                                    std::uintptr_t& stack_low) {
  const __m128i pad = _mm_set_epi32(0, int(0x80000000u), 0, 0);
  const __m128i length = _mm_set_epi32(0, 0, 0, int(kHmacShortBits));
  const __m128i inner_abcd = _mm_set_epi32(int(inner[0]), int(inner[1]), int(inner[2]), int(inner[3]));
  const __m128i inner_e = _mm_set_epi32(int(inner[4]), 0, 0, 0);
  const __m128i outer_abcd = _mm_set_epi32(int(outer[0]), int(outer[1]), int(outer[2]), int(outer[3]));
  const __m128i outer_e = _mm_set_epi32(int(outer[4]), 0, 0, 0);
  __m128i u_abcd[kLanes], u_e[kLanes], t_abcd[kLanes], t_e[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    u_abcd[k] = _mm_set_epi32(int(u[k][0]), int(u[k][1]), int(u[k][2]), int(u[k][3]));
    u_e[k] = _mm_set_epi32(int(u[k][4]), 0, 0, 0);
    t_abcd[k] = _mm_set_epi32(int(t[k][0]), int(t[k][1]), int(t[k][2]), int(t[k][3]));
    t_e[k] = _mm_set_epi32(int(t[k][4]), 0, 0, 0);
  }
  NiLane l[kLanes];
  for (std::uint32_t r = 0; r < rounds; ++r) {
    for (int k = 0; k < kLanes; ++k) {
      l[k].abcd = inner_abcd;
      l[k].e = inner_e;
      NiShortMessage(l[k], u_abcd[k], u_e[k], pad, length);
      NiBegin(l[k]);
    }
    NiAllGroupsInterleaved(l, std::make_integer_sequence<int, 20>());
    for (int k = 0; k < kLanes; ++k) {
      NiEnd(l[k]);
      NiShortMessage(l[k], l[k].abcd, l[k].e, pad, length);
      l[k].abcd = outer_abcd;
      l[k].e = outer_e;
      NiBegin(l[k]);
    }
    NiAllGroupsInterleaved(l, std::make_integer_sequence<int, 20>());
    for (int k = 0; k < kLanes; ++k) {
      NiEnd(l[k]);
      u_abcd[k] = l[k].abcd;
      u_e[k] = l[k].e;
      t_abcd[k] = _mm_xor_si128(t_abcd[k], l[k].abcd);
      t_e[k] = _mm_xor_si128(t_e[k], l[k].e);
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t[k]), _mm_shuffle_epi32(t_abcd[k], 0x1B));
    t[k][4] = std::uint32_t(_mm_extract_epi32(t_e[k], 3));
  }
  NoteStackDepth(stack_low);
}

#undef ZVX_SHA_TARGET
#undef ZVX_SHA_INLINE

}  // namespace

void Sha1CompressNi(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks, std::uintptr_t& stack_low) {
  CompressShaNi(h, data, blocks, stack_low);
}

void Sha1Pbkdf2LoopNi(int lanes, const std::uint32_t inner[5], const std::uint32_t outer[5], std::uint32_t (*u)[5],
                      std::uint32_t (*t)[5], std::uint32_t rounds, std::uintptr_t& stack_low) {
#if defined(ZVX_WIDE_PATHS)
  if (lanes == 2) {
    Pbkdf2LoopShaNi<2>(inner, outer, u, t, rounds, stack_low);
    return;
  }
#endif
  (void)lanes;
  Pbkdf2LoopShaNi<1>(inner, outer, u, t, rounds, stack_low);
}

}  // namespace x86
}  // namespace zvx
