// The two ciphers of encrypted ZIP entries: the traditional PKWARE cipher and
// WinZip's AES in counter mode with its HMAC-SHA1 authentication code. Each
// tests a password against an entry's stored header and then decrypts the
// entry's data in place, one reader load at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sfx/zip/aes.h"
#include "sfx/zip/sha1.h"

namespace zvx {

constexpr std::size_t kTraditionalHeaderSize = 12;
constexpr std::size_t kAesVerifierSize = 2;
constexpr std::size_t kAesCodeSize = 10;

// Salt bytes of an AES strength (1, 2, 3); 0 for any other value.
inline std::size_t AesSaltSize(int strength) {
  return strength >= 1 && strength <= 3 ? std::size_t(strength) * 4 + 4 : 0;
}

class ZipCipher {
 public:
  ZipCipher() = default;
  ZipCipher(const ZipCipher&) = delete;
  ZipCipher& operator=(const ZipCipher&) = delete;
  ~ZipCipher() { Wipe(); }

  // The traditional cipher: the password fits when the last of the 12
  // decrypted header bytes equals check_byte. On success the cipher stays
  // keyed, its stream just after the header.
  bool TestTraditional(const void* password, std::size_t length, const std::uint8_t header[kTraditionalHeaderSize],
                       std::uint8_t check_byte);
  // AES: the password fits when the derived verifier equals the stored one.
  // On success the cipher stays keyed with a fresh counter and code.
  bool TestAes(const void* password, std::size_t length, int strength, const std::uint8_t* salt,
               const std::uint8_t verifier[kAesVerifierSize]);

  // Decrypts count bytes in place (a no-op before a password fitted). AES
  // feeds the stored bytes into the authentication code first.
  void Decrypt(std::uint8_t* bytes, std::size_t count);
  // The AES authentication code of all bytes decrypted since the test.
  void FinishAuthentication(std::uint8_t code[kAesCodeSize]);

  bool keyed() const { return kind_ != Kind::kNone; }
  // Clears every key, the counter and the code state.
  void Wipe();

 private:
  enum class Kind { kNone, kTraditional, kAes };
  void UpdateKeys(std::uint8_t plain);
  std::uint8_t KeyByte() const {
    const std::uint32_t t = (keys_[2] | 2u) & 0xFFFFu;
    return std::uint8_t((t * (t ^ 1u)) >> 8);
  }
  void DecryptTraditional(std::uint8_t* bytes, std::size_t count);
  void DecryptAes(std::uint8_t* bytes, std::size_t count);

  // Counter blocks encrypted per AES call: one call covers a whole reader load.
  static constexpr std::size_t kStreamBlocks = 512;

  Kind kind_ = Kind::kNone;
  std::uint32_t keys_[3] = {};
  const std::uint32_t* crc_table_ = nullptr;
  AesCipher aes_;
  HmacSha1State hmac_ = {};
  std::uint64_t counter_ = 0;     // the last counter value used (little-endian in the block)
  std::size_t stream_used_ = 0;   // keystream bytes of stream_ already taken
  std::size_t stream_size_ = 0;   // keystream bytes in stream_
  std::uint8_t stream_[kStreamBlocks * AesCipher::kBlockSize] = {};
};

}  // namespace zvx
