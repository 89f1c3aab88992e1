// SHA-1 (FIPS 180-4), HMAC-SHA1 (RFC 2104) and PBKDF2-HMAC-SHA1 (RFC 2898):
// the key derivation and password check of ZIP's AES encryption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvx {

constexpr std::size_t kSha1DigestSize = 20;
constexpr std::size_t kSha1BlockSize = 64;

struct Sha1State {
  std::uint32_t h[5];
  std::uint64_t byte_count;
  std::uint8_t block[kSha1BlockSize];  // the first byte_count % 64 bytes are pending
};

void Sha1Init(Sha1State& state);
void Sha1Update(Sha1State& state, const void* data, std::size_t n);
// Writes the digest and wipes the state.
void Sha1Final(Sha1State& state, std::uint8_t digest[kSha1DigestSize]);

struct HmacSha1State {
  Sha1State inner;                         // already holds key ^ ipad
  std::uint8_t outer_key[kSha1BlockSize];  // key ^ opad, the outer hash's first block
};

// Keys longer than 64 bytes are hashed first.
void HmacSha1Init(HmacSha1State& state, const void* key, std::size_t key_len);
void HmacSha1Update(HmacSha1State& state, const void* data, std::size_t n);
// Writes the first min(n, 20) bytes of the code and wipes the state.
void HmacSha1Final(HmacSha1State& state, std::uint8_t* out, std::size_t n);

// RFC 2898 PBKDF2 with HMAC-SHA1; an iteration count of 0 counts as 1.
void Pbkdf2HmacSha1(const void* password, std::size_t password_len, const void* salt, std::size_t salt_len,
                    std::uint32_t iterations, std::uint8_t* out, std::size_t out_len);

// Compression paths. The best available one is used unless a test or a
// benchmark selects the plain one; selecting SHA-NI without the processor
// support keeps the plain path. Not thread-safe: select before hashing.
enum class Sha1Path { kPlain, kShaNi };
bool Sha1PathAvailable(Sha1Path path);
void Sha1SelectPath(Sha1Path path);
Sha1Path Sha1ActivePath();

}  // namespace zvx
