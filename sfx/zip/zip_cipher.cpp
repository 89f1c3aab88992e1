/*
 * Tests a password against an encrypted entry's stored header and, when it fits, keeps the cipher
 * keyed to decrypt that entry's data in place, one load at a time. TestTraditional feeds the
 * password, then the 12 decrypted header bytes, through the three-key update; TestAes derives the
 * AES key, the HMAC key and the verifier with PBKDF2-HMAC-SHA1. Decrypt dispatches on the kind the
 * last successful test set. Each test starts from Wipe, and FinishAuthentication wipes once the
 * AES code is out.
 */
#include "sfx/zip/zip_cipher.h"

#include <algorithm>
#include <cstring>

#include "sfx/zip/crc32.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// TestAes derives its keys with this count; any other count gives other keys, and no stored
// verifier would match.
constexpr std::uint32_t kPbkdf2Iterations = 1000;

}  // namespace

void ZipCipher::UpdateKeys(std::uint8_t plain) {
  // Order matters: key 1 takes the new key 0, and key 2 takes the new key 1.
  keys_[0] = (keys_[0] >> 8) ^ crc_table_[(keys_[0] ^ plain) & 0xFF];
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = (keys_[2] >> 8) ^ crc_table_[(keys_[2] ^ (keys_[1] >> 24)) & 0xFF];
}

bool ZipCipher::TestTraditional(const void* password, std::size_t length,
                                const std::uint8_t header[kTraditionalHeaderSize], std::uint8_t check_byte) {
  // Leaves kind_ at kNone if the test fails, and clears what a previous entry left.
  Wipe();
  crc_table_ = Crc32Table();
  keys_[0] = 0x12345678u;
  keys_[1] = 0x23456789u;
  keys_[2] = 0x34567890u;
  const auto* p = static_cast<const std::uint8_t*>(password);
  for (std::size_t i = 0; i < length; ++i) UpdateKeys(p[i]);
  std::uint8_t plain = 0;
  // Each decrypted byte is fed back, so the key stream stands just after the header; only the last
  // byte is checked.
  for (std::size_t i = 0; i < kTraditionalHeaderSize; ++i) {
    plain = std::uint8_t(header[i] ^ KeyByte());
    UpdateKeys(plain);
  }
  if (plain != check_byte) {
    Wipe();
    return false;
  }
  kind_ = Kind::kTraditional;
  return true;
}

bool ZipCipher::TestAes(const void* password, std::size_t length, int strength, const std::uint8_t* salt,
                        const std::uint8_t verifier[kAesVerifierSize]) {
  Wipe();
  const std::size_t salt_size = AesSaltSize(strength);
  // A strength outside 1 to 3 fails with the cipher left wiped.
  if (salt_size == 0) return false;
  const std::size_t key_size = salt_size * 2;  // 16, 24 or 32
  // Laid out as AES key, HMAC key, verifier; strength 1 gives salt 8, key 16, so bytes 0-15, 16-31
  // and 32-33 of 34.
  std::uint8_t derived[2 * 32 + kAesVerifierSize];
  const std::size_t derived_size = 2 * key_size + kAesVerifierSize;
  Pbkdf2HmacSha1(password, length, salt, salt_size, kPbkdf2Iterations, derived, derived_size);
  const bool fits = std::memcmp(derived + 2 * key_size, verifier, kAesVerifierSize) == 0;
  if (fits) {
    aes_.SetEncryptKey(derived, unsigned(key_size * 8));
    HmacSha1Init(hmac_, derived + key_size, key_size);
    kind_ = Kind::kAes;
  }
  // The keys now live in aes_ and hmac_, so the derived copy goes either way.
  WipeMemory(derived, sizeof derived);
  return fits;
}

void ZipCipher::DecryptTraditional(std::uint8_t* bytes, std::size_t count) {
  // Locals keep the three keys in registers through the loop.
  std::uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  const std::uint32_t* table = crc_table_;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t t = (k2 | 2u) & 0xFFFFu;
    const std::uint8_t plain = std::uint8_t(bytes[i] ^ std::uint8_t((t * (t ^ 1u)) >> 8));
    bytes[i] = plain;
    k0 = (k0 >> 8) ^ table[(k0 ^ plain) & 0xFF];
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
  }
  keys_[0] = k0;
  keys_[1] = k1;
  keys_[2] = k2;
}

void ZipCipher::DecryptAes(std::uint8_t* bytes, std::size_t count) {
  // The code covers the stored, still encrypted bytes, so it is fed before they are decrypted in
  // place.
  HmacSha1Update(hmac_, bytes, count);
  while (count > 0) {
    if (stream_used_ == stream_size_) {
      // Counter blocks for the rest of this load, encrypted in one call.
      const std::size_t blocks =
          std::min(kStreamBlocks, (count + AesCipher::kBlockSize - 1) / AesCipher::kBlockSize);
      std::memset(stream_, 0, blocks * AesCipher::kBlockSize);
      for (std::size_t b = 0; b < blocks; ++b) {
        // Pre-incremented from 0, so the first block carries counter 1; bytes 8-15 stay zero.
        const std::uint64_t value = ++counter_;
        for (int i = 0; i < 8; ++i) stream_[b * AesCipher::kBlockSize + i] = std::uint8_t(value >> (8 * i));
      }
      stream_size_ = blocks * AesCipher::kBlockSize;
      aes_.EncryptBlocks(stream_, stream_size_, stream_);
      stream_used_ = 0;
    }
    const std::size_t take = std::min(count, stream_size_ - stream_used_);
    const std::uint8_t* key = stream_ + stream_used_;
    std::size_t i = 0;
    for (; i + 8 <= take; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, bytes + i, 8);
      std::memcpy(&b, key + i, 8);
      a ^= b;
      std::memcpy(bytes + i, &a, 8);
    }
    for (; i < take; ++i) bytes[i] ^= key[i];
    bytes += take;
    count -= take;
    stream_used_ += take;
  }
}

void ZipCipher::Decrypt(std::uint8_t* bytes, std::size_t count) {
  if (kind_ == Kind::kTraditional) {
    DecryptTraditional(bytes, count);
  } else if (kind_ == Kind::kAes) {
    DecryptAes(bytes, count);
  }
}

void ZipCipher::FinishAuthentication(std::uint8_t code[kAesCodeSize]) {
  if (kind_ != Kind::kAes) {
    // Not AES: an all-zero code.
    std::memset(code, 0, kAesCodeSize);
    return;
  }
  HmacSha1Final(hmac_, code, kAesCodeSize);
  Wipe();
}

void ZipCipher::Wipe() {
  kind_ = Kind::kNone;
  WipeMemory(keys_, sizeof keys_);
  if (aes_.rounds != 0) {
    WipeMemory(aes_.round_keys, sizeof aes_.round_keys);
    aes_.rounds = 0;
  }
  WipeMemory(&hmac_, sizeof hmac_);
  // A zero counter means stream_ was never filled.
  if (counter_ != 0) WipeMemory(stream_, sizeof stream_);
  counter_ = 0;
  stream_used_ = stream_size_ = 0;
}

}  // namespace zvx
