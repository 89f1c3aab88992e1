#include "sfx/zip/sha1.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {
namespace {

constexpr std::uint32_t kInitialH[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Bit length of a 20-byte message behind one 64-byte key block.
constexpr std::uint32_t kHmacShortBits = (64 + 20) * 8;

inline std::uint32_t Rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// ---- Plain path ----

inline std::uint32_t Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
inline std::uint32_t Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (d & (b | c)); }

// One round with the variables renamed instead of shifted: the caller
// rotates the roles, so no values move between registers.
template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t K>
inline void Round(int t, std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d, std::uint32_t& e,
                  std::uint32_t w[16]) {
  if (t >= 16) w[t & 15] = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  e += Rotl(a, 5) + F(b, c, d) + K + w[t & 15];
  b = Rotl(b, 30);
}

template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t K>
inline void TwentyRounds(int first, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                         std::uint32_t& e, std::uint32_t w[16]) {
  for (int t = first; t < first + 20; t += 5) {
    Round<F, K>(t, a, b, c, d, e, w);
    Round<F, K>(t + 1, e, a, b, c, d, w);
    Round<F, K>(t + 2, d, e, a, b, c, w);
    Round<F, K>(t + 3, c, d, e, a, b, w);
    Round<F, K>(t + 4, b, c, d, e, a, w);
  }
}

// One block given as words; w is used as the rolling message schedule.
void CompressWords(std::uint32_t h[5], std::uint32_t w[16]) {
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  TwentyRounds<Choose, 0x5A827999>(0, a, b, c, d, e, w);
  TwentyRounds<Parity, 0x6ED9EBA1>(20, a, b, c, d, e, w);
  TwentyRounds<Majority, 0x8F1BBCDC>(40, a, b, c, d, e, w);
  TwentyRounds<Parity, 0xCA62C1D6>(60, a, b, c, d, e, w);
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void CompressPlain(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t w[16];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(data + 4 * i);
    CompressWords(h, w);
  }
  WipeMemory(w, sizeof w);
}

// u = HMAC(u) for a 20-byte u, from the keyed inner and outer chaining values.
void HmacShortPlain(const std::uint32_t inner[5], const std::uint32_t outer[5], std::uint32_t u[5]) {
  std::uint32_t w[16] = {u[0], u[1], u[2], u[3], u[4], 0x80000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, kHmacShortBits};
  std::uint32_t t[5] = {inner[0], inner[1], inner[2], inner[3], inner[4]};
  CompressWords(t, w);
  std::uint32_t w2[16] = {t[0], t[1], t[2], t[3], t[4], 0x80000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, kHmacShortBits};
  for (int i = 0; i < 5; ++i) u[i] = outer[i];
  CompressWords(u, w2);
  WipeMemory(w, sizeof w);
  WipeMemory(w2, sizeof w2);
  WipeMemory(t, sizeof t);
}

// ---- SHA-NI path ----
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

// ---- Dispatch ----

std::atomic<int> g_selected_path{-1};  // -1: the best available

bool UseShaNi() {
  const int selected = g_selected_path.load(std::memory_order_relaxed);
  if (selected == int(Sha1Path::kPlain)) return false;
  return GetCpuFeatures().sha;
}

void Compress(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) {
  if (UseShaNi()) {
    std::uintptr_t stack_low = kNoStackNoted;
    CompressShaNi(h, data, blocks, stack_low);
    // The message schedule and chaining values it held.
    WipeVectorWork(stack_low);
  } else {
    CompressPlain(h, data, blocks);
  }
}

}  // namespace

bool Sha1PathAvailable(Sha1Path path) { return path == Sha1Path::kPlain || GetCpuFeatures().sha; }

void Sha1SelectPath(Sha1Path path) { g_selected_path.store(int(path), std::memory_order_relaxed); }

Sha1Path Sha1ActivePath() { return UseShaNi() ? Sha1Path::kShaNi : Sha1Path::kPlain; }

void Sha1Init(Sha1State& state) {
  std::memcpy(state.h, kInitialH, sizeof state.h);
  state.byte_count = 0;
  std::memset(state.block, 0, sizeof state.block);
}

void Sha1Update(Sha1State& state, const void* data, std::size_t n) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::size_t used = std::size_t(state.byte_count % kSha1BlockSize);
  state.byte_count += n;
  if (used != 0) {
    const std::size_t take = n < kSha1BlockSize - used ? n : kSha1BlockSize - used;
    std::memcpy(state.block + used, p, take);
    used += take;
    p += take;
    n -= take;
    if (used < kSha1BlockSize) return;
    Compress(state.h, state.block, 1);
  }
  if (n >= kSha1BlockSize) {
    Compress(state.h, p, n / kSha1BlockSize);
    p += n - n % kSha1BlockSize;
    n %= kSha1BlockSize;
  }
  if (n != 0) std::memcpy(state.block, p, n);
}

void Sha1Final(Sha1State& state, std::uint8_t digest[kSha1DigestSize]) {
  const std::uint64_t bits = state.byte_count * 8;
  std::size_t used = std::size_t(state.byte_count % kSha1BlockSize);
  state.block[used++] = 0x80;
  if (used > kSha1BlockSize - 8) {
    std::memset(state.block + used, 0, kSha1BlockSize - used);
    Compress(state.h, state.block, 1);
    used = 0;
  }
  std::memset(state.block + used, 0, kSha1BlockSize - 8 - used);
  StoreBe32(state.block + 56, std::uint32_t(bits >> 32));
  StoreBe32(state.block + 60, std::uint32_t(bits));
  Compress(state.h, state.block, 1);
  for (int i = 0; i < 5; ++i) StoreBe32(digest + 4 * i, state.h[i]);
  WipeMemory(&state, sizeof state);
}

void HmacSha1Init(HmacSha1State& state, const void* key, std::size_t key_len) {
  std::uint8_t block[kSha1BlockSize] = {};
  if (key_len > kSha1BlockSize) {
    Sha1State hashed;
    Sha1Init(hashed);
    Sha1Update(hashed, key, key_len);
    Sha1Final(hashed, block);
  } else if (key_len != 0) {
    std::memcpy(block, key, key_len);
  }
  for (std::size_t i = 0; i < kSha1BlockSize; ++i) {
    state.outer_key[i] = std::uint8_t(block[i] ^ 0x5C);
    block[i] = std::uint8_t(block[i] ^ 0x36);
  }
  Sha1Init(state.inner);
  Sha1Update(state.inner, block, sizeof block);
  WipeMemory(block, sizeof block);
}

void HmacSha1Update(HmacSha1State& state, const void* data, std::size_t n) { Sha1Update(state.inner, data, n); }

void HmacSha1Final(HmacSha1State& state, std::uint8_t* out, std::size_t n) {
  std::uint8_t digest[kSha1DigestSize];
  Sha1Final(state.inner, digest);
  Sha1State outer;
  Sha1Init(outer);
  Sha1Update(outer, state.outer_key, kSha1BlockSize);
  Sha1Update(outer, digest, sizeof digest);
  Sha1Final(outer, digest);
  std::memcpy(out, digest, n < kSha1DigestSize ? n : kSha1DigestSize);
  WipeMemory(digest, sizeof digest);
  WipeMemory(&state, sizeof state);
}

void Pbkdf2HmacSha1(const void* password, std::size_t password_len, const void* salt, std::size_t salt_len,
                    std::uint32_t iterations, std::uint8_t* out, std::size_t out_len) {
  if (out_len == 0) return;
  if (iterations == 0) iterations = 1;

  // Keyed once: the first HMAC of each block starts from a copy of this, and
  // the later ones only need the two chaining values after the key blocks.
  HmacSha1State keyed;
  HmacSha1Init(keyed, password, password_len);
  std::uint32_t inner[5], outer[5];
  std::memcpy(inner, keyed.inner.h, sizeof inner);
  std::memcpy(outer, kInitialH, sizeof outer);
  Compress(outer, keyed.outer_key, 1);
  const bool sha_ni = UseShaNi();

  std::uint32_t u[2][5], t[2][5];
  std::uint8_t bytes[kSha1DigestSize];
  std::uint32_t block_index = 1;
  while (out_len != 0) {
    const std::uint32_t lanes = (sha_ni && out_len > kSha1DigestSize) ? 2 : 1;
    for (std::uint32_t k = 0; k < lanes; ++k) {
      HmacSha1State st = keyed;
      std::uint8_t index_be[4];
      StoreBe32(index_be, block_index + k);
      HmacSha1Update(st, salt, salt_len);
      HmacSha1Update(st, index_be, sizeof index_be);
      HmacSha1Final(st, bytes, sizeof bytes);
      for (int i = 0; i < 5; ++i) u[k][i] = t[k][i] = LoadBe32(bytes + 4 * i);
    }
    if (sha_ni) {
      std::uintptr_t stack_low = kNoStackNoted;
      if (lanes == 2) {
        Pbkdf2LoopShaNi<2>(inner, outer, u, t, iterations - 1, stack_low);
      } else {
        Pbkdf2LoopShaNi<1>(inner, outer, u, t, iterations - 1, stack_low);
      }
      WipeVectorWork(stack_low);
    } else {
      for (std::uint32_t r = 1; r < iterations; ++r) {
        HmacShortPlain(inner, outer, u[0]);
        for (int i = 0; i < 5; ++i) t[0][i] ^= u[0][i];
      }
    }
    for (std::uint32_t k = 0; k < lanes; ++k) {
      for (int i = 0; i < 5; ++i) StoreBe32(bytes + 4 * i, t[k][i]);
      const std::size_t take = out_len < kSha1DigestSize ? out_len : kSha1DigestSize;
      std::memcpy(out, bytes, take);
      out += take;
      out_len -= take;
    }
    block_index += lanes;
  }
  WipeMemory(&keyed, sizeof keyed);
  WipeMemory(inner, sizeof inner);
  WipeMemory(outer, sizeof outer);
  WipeMemory(u, sizeof u);
  WipeMemory(t, sizeof t);
  WipeMemory(bytes, sizeof bytes);
}

}  // namespace zvx
