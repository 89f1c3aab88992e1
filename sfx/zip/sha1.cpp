/*
 * Computes SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1 over a single block function, Compress, which
 * sends each batch of 64-byte blocks to the SHA-NI path or the plain one according to the selected
 * path and the processor. Sha1Update buffers partial blocks in the state and Sha1Final pads and
 * wipes it. HMAC keeps the state after the inner key block and the outer key block itself. PBKDF2
 * goes further and keeps both chaining values after the key blocks, so each iteration costs two
 * compressions, with two output blocks run side by side on SHA-NI when more than one is needed.
 * Working buffers are wiped after use.
 */
#include "sfx/zip/sha1.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace {

// The SHA-1 initial hash values from FIPS 180-4.
constexpr std::uint32_t kInitialH[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Bit length of a 20-byte message behind one 64-byte key block.
constexpr std::uint32_t kHmacShortBits = (64 + 20) * 8;

// Only called with n of 1, 5 or 30.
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
// True in each bit where at least two of b, c and d are set.
inline std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (d & (b | c)); }

// One round with the variables renamed instead of shifted: the caller
// rotates the roles, so no values move between registers.
template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t K>
inline void Round(int t, std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d, std::uint32_t& e,
                  std::uint32_t w[16]) {
  // w is a ring of 16 words where w[t & 15] still holds W[t-16]; at t = 20 it reads W[17], W[12],
  // W[6] and W[4].
  if (t >= 16) w[t & 15] = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  // The new value lands in e, which the next call passes as its a; b is rotated in place as the
  // round requires.
  e += Rotl(a, 5) + F(b, c, d) + K + w[t & 15];
  b = Rotl(b, 30);
}

template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t K>
inline void TwentyRounds(int first, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                         std::uint32_t& e, std::uint32_t w[16]) {
  // Five calls rotate the roles back to their starting places, so each pass of the loop starts
  // with a..e in their original order.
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
  // The schedule was derived from the message, which may be key material.
  WipeMemory(w, sizeof w);
}

// u = HMAC(u) for a 20-byte u, from the keyed inner and outer chaining values.
void HmacShortPlain(const std::uint32_t inner[5], const std::uint32_t outer[5], std::uint32_t u[5]) {
  // The padded block of a 20-byte message after a 64-byte key block: the digest, the 0x80 marker
  // bit, zeros, and the bit length 672 in the last word, the high length word being zero.
  std::uint32_t w[16] = {u[0], u[1], u[2], u[3], u[4], 0x80000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, kHmacShortBits};
  std::uint32_t t[5] = {inner[0], inner[1], inner[2], inner[3], inner[4]};
  CompressWords(t, w);
  // The outer hash takes the inner digest t as its 20-byte message.
  std::uint32_t w2[16] = {t[0], t[1], t[2], t[3], t[4], 0x80000000u, 0, 0, 0, 0, 0, 0, 0, 0, 0, kHmacShortBits};
  for (int i = 0; i < 5; ++i) u[i] = outer[i];
  CompressWords(u, w2);
  WipeMemory(w, sizeof w);
  WipeMemory(w2, sizeof w2);
  WipeMemory(t, sizeof t);
}

// ---- Dispatch ----

std::atomic<int> g_selected_path{-1};  // -1: the best available

// Choosing kPlain forces the plain path; otherwise SHA-NI needs both the compiled x86 paths and
// the processor flag, so choosing kShaNi without support still ends up plain.
bool UseShaNi() {
  const int selected = g_selected_path.load(std::memory_order_relaxed);
  if (selected == int(Sha1Path::kPlain)) return false;
  return kHaveX86Paths && GetCpuFeatures().sha;
}

void Compress(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) {
#if defined(ZVX_X86_PATHS)
  if (UseShaNi()) {
    std::uintptr_t stack_low = kNoStackNoted;
    x86::Sha1CompressNi(h, data, blocks, stack_low);
    // The message schedule and chaining values it held.
    WipeVectorWork(stack_low);
    return;
  }
#endif
  CompressPlain(h, data, blocks);
}

}  // namespace

bool Sha1PathAvailable(Sha1Path path) { return path == Sha1Path::kPlain || (kHaveX86Paths && GetCpuFeatures().sha); }

void Sha1SelectPath(Sha1Path path) { g_selected_path.store(int(path), std::memory_order_relaxed); }

Sha1Path Sha1ActivePath() { return UseShaNi() ? Sha1Path::kShaNi : Sha1Path::kPlain; }

void Sha1Init(Sha1State& state) {
  std::memcpy(state.h, kInitialH, sizeof state.h);
  state.byte_count = 0;
  std::memset(state.block, 0, sizeof state.block);
}

void Sha1Update(Sha1State& state, const void* data, std::size_t n) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  // Bytes already waiting in state.block from earlier calls.
  std::size_t used = std::size_t(state.byte_count % kSha1BlockSize);
  state.byte_count += n;
  if (used != 0) {
    const std::size_t take = n < kSha1BlockSize - used ? n : kSha1BlockSize - used;
    std::memcpy(state.block + used, p, take);
    used += take;
    p += take;
    n -= take;
    // Not yet a full block: the input stays buffered for the next call.
    if (used < kSha1BlockSize) return;
    Compress(state.h, state.block, 1);
  }
  if (n >= kSha1BlockSize) {
    Compress(state.h, p, n / kSha1BlockSize);
    // Skips the whole blocks just compressed, leaving the tail of under 64 bytes for the buffer.
    p += n - n % kSha1BlockSize;
    n %= kSha1BlockSize;
  }
  if (n != 0) std::memcpy(state.block, p, n);
}

void Sha1Final(Sha1State& state, std::uint8_t digest[kSha1DigestSize]) {
  const std::uint64_t bits = state.byte_count * 8;
  std::size_t used = std::size_t(state.byte_count % kSha1BlockSize);
  // There is always room for the marker, since used is below 64.
  state.block[used++] = 0x80;
  // The last 8 bytes hold the length; if they are taken, an extra block is needed. A byte_count of
  // 56 gives used 57 and two final blocks; 55 gives used 56 and one.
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
  // The state is wiped, so it must be initialised again before reuse.
  WipeMemory(&state, sizeof state);
}

void HmacSha1Init(HmacSha1State& state, const void* key, std::size_t key_len) {
  std::uint8_t block[kSha1BlockSize] = {};
  // A key over 64 bytes becomes its 20-byte digest, zero-padded to a block like a short key.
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
  // Exactly 64 bytes, so the inner state has compressed the key block and holds nothing pending.
  Sha1Update(state.inner, block, sizeof block);
  WipeMemory(block, sizeof block);
}

void HmacSha1Update(HmacSha1State& state, const void* data, std::size_t n) { Sha1Update(state.inner, data, n); }

void HmacSha1Final(HmacSha1State& state, std::uint8_t* out, std::size_t n) {
  std::uint8_t digest[kSha1DigestSize];
  Sha1Final(state.inner, digest);
  Sha1State outer;
  Sha1Init(outer);
  // The result is H(key ^ opad, H(key ^ ipad, message)).
  Sha1Update(outer, state.outer_key, kSha1BlockSize);
  Sha1Update(outer, digest, sizeof digest);
  Sha1Final(outer, digest);
  // Requests above 20 bytes get only 20.
  std::memcpy(out, digest, n < kSha1DigestSize ? n : kSha1DigestSize);
  WipeMemory(digest, sizeof digest);
  WipeMemory(&state, sizeof state);
}

void Pbkdf2HmacSha1(const void* password, std::size_t password_len, const void* salt, std::size_t salt_len,
                    std::uint32_t iterations, std::uint8_t* out, std::size_t out_len) {
  if (out_len == 0) return;
  // The first HMAC is always computed, so 0 behaves as 1.
  if (iterations == 0) iterations = 1;

  // Keyed once: the first HMAC of each block starts from a copy of this, and
  // the later ones only need the two chaining values after the key blocks.
  HmacSha1State keyed;
  HmacSha1Init(keyed, password, password_len);
  std::uint32_t inner[5], outer[5];
  // The inner chaining value after its key block, taken from the keyed state whose buffer is
  // empty.
  std::memcpy(inner, keyed.inner.h, sizeof inner);
  std::memcpy(outer, kInitialH, sizeof outer);
  // The outer hash's state after its key block, computed once here.
  Compress(outer, keyed.outer_key, 1);
  const bool sha_ni = UseShaNi();

  std::uint32_t u[2][5], t[2][5];
  std::uint8_t bytes[kSha1DigestSize];
  std::uint32_t block_index = 1;
  while (out_len != 0) {
    // Two lanes only with SHA-NI and the wide paths, and only when more than 20 bytes remain:
    // out_len 32 takes blocks 1 and 2 in one pass, 20 bytes and then 12.
    const std::uint32_t lanes = (kHaveWidePaths && sha_ni && out_len > kSha1DigestSize) ? 2 : 1;
    for (std::uint32_t k = 0; k < lanes; ++k) {
      // The first HMAC of each block covers the salt and the big-endian block index.
      HmacSha1State st = keyed;
      std::uint8_t index_be[4];
      StoreBe32(index_be, block_index + k);
      HmacSha1Update(st, salt, salt_len);
      HmacSha1Update(st, index_be, sizeof index_be);
      HmacSha1Final(st, bytes, sizeof bytes);
      // u and t both start as U1; the loop turns u into U2, U3 and so on and XORs each into t.
      for (int i = 0; i < 5; ++i) u[k][i] = t[k][i] = LoadBe32(bytes + 4 * i);
    }
#if defined(ZVX_X86_PATHS)
    if (sha_ni) {
      std::uintptr_t stack_low = kNoStackNoted;
      // U1 is done, so iterations - 1 repetitions remain.
      x86::Sha1Pbkdf2LoopNi(int(lanes), inner, outer, u, t, iterations - 1, stack_low);
      WipeVectorWork(stack_low);
    } else
#endif
    {
      // lanes is 1 whenever SHA-NI is off, so the plain loop handles lane 0 alone.
      for (std::uint32_t r = 1; r < iterations; ++r) {
        HmacShortPlain(inner, outer, u[0]);
        for (int i = 0; i < 5; ++i) t[0][i] ^= u[0][i];
      }
    }
    for (std::uint32_t k = 0; k < lanes; ++k) {
      for (int i = 0; i < 5; ++i) StoreBe32(bytes + 4 * i, t[k][i]);
      // The final block may be cut short to fit out_len.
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
