// Throughput of the cryptographic primitives against OpenSSL and zlib, on
// the same buffers in the same run; best of several repetitions, ours and the
// peer's alternating so clock changes hit both.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "sfx/zip/aes.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/sha1.h"

namespace {

using zvx::AesCipher;

// One MiB (1,048,576 bytes) of input for each byte-rate figure; the same buffer is reused for
// every primitive, so both sides of each comparison see identical bytes.
constexpr std::size_t kBufferSize = 1 << 20;
// Compare keeps the highest rate of the seven for each side, so one slow repetition from
// preemption or a clock change does not lower the figure.
constexpr int kRepetitions = 7;
// Each repetition keeps calling its function until 50 ms have passed, so fast primitives are
// called many times and the rate averages over all of those calls.
constexpr double kMinSeconds = 0.05;

// Each timed lambda stores part of its result here; the volatile write keeps the compiler from
// dropping the computation as unused.
volatile std::uint32_t g_sink;

// Units (bytes or derivations) per second of one repetition.
double Rate(const std::function<void()>& f, double units_per_call) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  double seconds = 0;
  long calls = 0;
  // The body runs at least once, so a call longer than kMinSeconds still yields one sample; e.g. a
  // 20 ms call runs three times (60 ms) and the rate is units_per_call * 3 / 0.06.
  do {
    f();
    ++calls;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < kMinSeconds);
  return units_per_call * double(calls) / seconds;
}

// scale turns units per second into the printed figure (1e-6 for MB/s).
void Compare(const char* name, const std::function<void()>& ours, const std::function<void()>& peer,
             double units_per_call, double scale = 1e-6) {
  // Rates start at zero and only grow, so the best repetition is kept for each side.
  double best_ours = 0, best_peer = 0;
  for (int r = 0; r < kRepetitions; ++r) {
    best_ours = std::max(best_ours, Rate(ours, units_per_call));
    best_peer = std::max(best_peer, Rate(peer, units_per_call));
  }
  // A ratio above 1 means ours is faster; scale applies to both printed rates but not to the
  // ratio, which has no unit.
  std::printf("BENCH %s ours=%.1f peer=%.1f ratio=%.2f\n", name, best_ours * scale, best_peer * scale,
              best_ours / best_peer);
  std::fflush(stdout);
}

// Counter mode on EncryptBlocks: a run of counter blocks (128-bit
// big-endian, as OpenSSL counts), encrypted at once, XORed into the data.
void CtrCrypt(const AesCipher& aes, const std::uint8_t iv[16], const std::uint8_t* in, std::uint8_t* out,
              std::size_t n) {
  // Counters are built and encrypted 4,096 bytes (256 blocks) at a time, so both scratch arrays
  // stay on the stack.
  constexpr std::size_t kChunk = 4096;
  alignas(64) std::uint8_t counters[kChunk];
  alignas(64) std::uint8_t stream[kChunk];
  // The IV is read as two big-endian 64-bit halves, so the counter can be advanced as a 128-bit
  // integer with plain arithmetic.
  std::uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) {
    high = (high << 8) | iv[i];
    low = (low << 8) | iv[8 + i];
  }
  while (n != 0) {
    const std::size_t take = std::min(n, kChunk);
    // A partial last chunk is rounded up to whole blocks; e.g. take 100 gives 7 blocks (112 bytes)
    // of keystream, of which only the first 100 are used.
    const std::size_t blocks = (take + 15) / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
      // Byte-swapping the halves stores them in big-endian order on a little-endian host, which is
      // the order EncryptBlocks must see.
      const std::uint64_t h = __builtin_bswap64(high), l = __builtin_bswap64(low);
      std::memcpy(counters + 16 * b, &h, 8);
      std::memcpy(counters + 16 * b + 8, &l, 8);
      // Carry from the low half into the high half: when low wraps from 0xFFFFFFFFFFFFFFFF to 0,
      // high goes up by one, as a 128-bit counter would.
      if (++low == 0) ++high;
    }
    // The counter keeps advancing across chunks, so the keystream continues seamlessly from one
    // 4,096-byte chunk to the next.
    aes.EncryptBlocks(counters, blocks * 16, stream);
    for (std::size_t i = 0; i < take; ++i) out[i] = std::uint8_t(in[i] ^ stream[i]);
    in += take;
    out += take;
    n -= take;
  }
}

// Re-initialising on every call restarts the counter at iv, as CtrCrypt does, so both sides
// produce the same bytes on every call and each timed call includes the key setup.
void EvpCtr(EVP_CIPHER_CTX* ctx, const std::uint8_t* key, const std::uint8_t iv[16], const std::uint8_t* in,
            std::uint8_t* out, std::size_t n) {
  int written = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx, out, &written, in, int(n));
}

}  // namespace

int main() {
  // A fixed seed makes the data, key and IV identical on every run, so figures from separate runs
  // compare directly.
  std::mt19937 rng(1);
  std::vector<std::uint8_t> data(kBufferSize), out(kBufferSize), check(kBufferSize);
  for (auto& b : data) b = std::uint8_t(rng());
  const std::uint8_t* p = data.data();
  const double n = double(kBufferSize);

  // CRC-32: zlib presets and inverts the register itself.
  Compare(
      "crc32", [&] { g_sink = ~zvx::Crc32Update(0xFFFFFFFF, p, kBufferSize); },
      [&] { g_sink = std::uint32_t(crc32(0, p, uInt(kBufferSize))); }, n);
  const struct {
    const char* name;
    zvx::Crc32Path path;
  } crc_paths[] = {{"crc32_clmul128", zvx::Crc32Path::kClmul},
                   {"crc32_slicing16", zvx::Crc32Path::kSlicing},
                   {"crc32_bytewise", zvx::Crc32Path::kBytewise}};
  for (const auto& c : crc_paths) {
    if (!zvx::Crc32PathAvailable(c.path)) continue;
    // Starting from 0xFFFFFFFF and inverting the result gives the standard CRC-32, which is the
    // value zlib's crc32(0, ...) returns.
    Compare(
        c.name, [&] { g_sink = ~zvx::Crc32UpdateWith(c.path, 0xFFFFFFFF, p, kBufferSize); },
        [&] { g_sink = std::uint32_t(crc32(0, p, uInt(kBufferSize))); }, n);
  }

  // AES-256 in counter mode; both must produce the same bytes.
  std::uint8_t key[32], iv[16];
  for (auto& b : key) b = std::uint8_t(rng());
  for (auto& b : iv) b = std::uint8_t(rng());
  iv[15] = 0xF0;  // the counter carries into the next byte early on
  // One OpenSSL context serves every path and every call, and is freed after the AES loop.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const struct {
    const char* name;
    zvx::AesPath path;
  } aes_paths[] = {{"aes256_ctr", zvx::AesPath::kVaes},
                   {"aes256_ctr_aesni", zvx::AesPath::kAesNi},
                   {"aes256_ctr_tables", zvx::AesPath::kTables}};
  for (const auto& a : aes_paths) {
    AesCipher aes;
    aes.SetEncryptKey(key, 256, a.path);
    // Only the AES-NI entry is checked for processor support here; the other two entries are
    // always measured.
    if (a.path == zvx::AesPath::kAesNi && !aes.use_processor_instructions) continue;
    // Output is checked against OpenSSL before timing, so a wrong path ends the program with exit
    // code 1 instead of printing a figure.
    CtrCrypt(aes, iv, p, out.data(), kBufferSize);
    EvpCtr(ctx, key, iv, p, check.data(), kBufferSize);
    if (out != check) {
      std::printf("aes256_ctr: output differs from OpenSSL\n");
      return 1;
    }
    Compare(
        a.name, [&] { CtrCrypt(aes, iv, p, out.data(), kBufferSize); },
        [&] { EvpCtr(ctx, key, iv, p, check.data(), kBufferSize); }, n);
  }
  EVP_CIPHER_CTX_free(ctx);

  // SHA-1, HMAC-SHA1 and PBKDF2 with the best path, then the plain one.
  std::uint8_t digest[20];
  // Only the first five bytes are given; the other fifteen are zero-initialised, so the key is 20
  // bytes.
  const std::uint8_t hmac_key[20] = {1, 2, 3, 4, 5};
  const std::uint8_t salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  // sizeof password - 1 drops the terminating null, so 28 password bytes are passed to both
  // implementations.
  const char password[] = "correct horse battery staple";
  std::uint8_t derived[32], derived_peer[32];
  // The processor path comes first, then the plain one; Sha1SelectPath is called before each
  // iteration's zvx calls.
  for (zvx::Sha1Path path : {zvx::Sha1Path::kShaNi, zvx::Sha1Path::kPlain}) {
    if (!zvx::Sha1PathAvailable(path)) continue;
    zvx::Sha1SelectPath(path);
    const bool plain = path == zvx::Sha1Path::kPlain;
    Compare(
        plain ? "sha1_plain" : "sha1",
        [&] {
          zvx::Sha1State s;
          zvx::Sha1Init(s);
          zvx::Sha1Update(s, p, kBufferSize);
          zvx::Sha1Final(s, digest);
          g_sink = digest[0];
        },
        [&] {
          SHA1(p, kBufferSize, digest);
          g_sink = digest[0];
        },
        n);
    Compare(
        plain ? "hmac_sha1_plain" : "hmac_sha1",
        [&] {
          zvx::HmacSha1State s;
          zvx::HmacSha1Init(s, hmac_key, sizeof hmac_key);
          zvx::HmacSha1Update(s, p, kBufferSize);
          zvx::HmacSha1Final(s, digest, sizeof digest);
          g_sink = digest[0];
        },
        [&] {
          unsigned len = 0;
          HMAC(EVP_sha1(), hmac_key, int(sizeof hmac_key), p, kBufferSize, digest, &len);
          g_sink = digest[0];
        },
        n);
    // PBKDF2 is checked against OpenSSL once per path before timing; a mismatch exits with code 1.
    zvx::Pbkdf2HmacSha1(password, sizeof password - 1, salt, sizeof salt, 1000, derived, sizeof derived);
    PKCS5_PBKDF2_HMAC_SHA1(password, int(sizeof password - 1), salt, int(sizeof salt), 1000, int(sizeof derived),
                           derived_peer);
    if (std::memcmp(derived, derived_peer, sizeof derived) != 0) {
      std::printf("pbkdf2: output differs from OpenSSL\n");
      return 1;
    }
    // The note is printed only in the processor-path iteration, so a machine without that path
    // prints no note.
    if (!plain) std::printf("# pbkdf2 figures are derivations/s: 1000 iterations, 16-byte salt, 32-byte key\n");
    // units_per_call 1 and scale 1 make the figures whole derivations per second rather than MB/s.
    Compare(
        plain ? "pbkdf2_hmac_sha1_plain" : "pbkdf2_hmac_sha1",
        [&] {
          zvx::Pbkdf2HmacSha1(password, sizeof password - 1, salt, sizeof salt, 1000, derived, sizeof derived);
          g_sink = derived[0];
        },
        [&] {
          PKCS5_PBKDF2_HMAC_SHA1(password, int(sizeof password - 1), salt, int(sizeof salt), 1000, int(sizeof derived),
                                 derived_peer);
          g_sink = derived_peer[0];
        },
        1.0, 1.0);
  }
  // The loop ends with the plain path selected; this call sets the processor path again.
  zvx::Sha1SelectPath(zvx::Sha1Path::kShaNi);
  return 0;
}
