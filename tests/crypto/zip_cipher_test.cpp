/*
 * Checks ZipCipher's two decryption modes against references built inside the test: traditional
 * encryption written out from its key-update rules, and AES counter mode with an HMAC-SHA1 code
 * assembled from AesCipher and Pbkdf2HmacSha1. Each case first offers a wrong check value, which
 * must be refused, then the right one. It then decrypts in uneven pieces through DecryptInPieces,
 * so the cipher's state must carry across calls. For AES, FinishAuthentication must then give the
 * reference code and leave the cipher unkeyed.
 */
#include "sfx/zip/zip_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/crc32.h"
#include "sfx/zip/sha1.h"

namespace zvx {
namespace {

std::vector<std::uint8_t> Random(std::size_t n, std::mt19937& rng) {
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = std::uint8_t(rng());
  return out;
}

// Decrypts in pieces of the given sizes (cycled), as reader loads would.
std::vector<std::uint8_t> DecryptInPieces(ZipCipher& cipher, std::vector<std::uint8_t> data,
                                          const std::vector<std::size_t>& pieces) {
  std::size_t at = 0, k = 0;
  while (at < data.size()) {
    // Piece sizes repeat in a cycle, and the last piece is cut to what is left: 20000 bytes with
    // {1, 8192, 3, 4096} take 1, 8192, 3, 4096, 1 and then only 7707.
    const std::size_t n = std::min(pieces[k++ % pieces.size()], data.size() - at);
    cipher.Decrypt(data.data() + at, n);
    at += n;
  }
  return data;
}

// The APPNOTE's encryption, written out separately from the cipher under test.
struct TraditionalEncryptor {
  std::uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  void Update(std::uint8_t p) {
    const std::uint32_t* t = Crc32Table();
    k[0] = t[(k[0] ^ p) & 0xFF] ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = t[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
  }
  std::uint8_t Encrypt(std::uint8_t p) {
    // The keystream byte comes only from the low 16 bits of k[2], and Update runs on the plain
    // byte afterwards, so each output byte depends on all the plain bytes before it.
    const std::uint32_t t = (k[2] | 2) & 0xFFFF;
    const std::uint8_t c = std::uint8_t(p ^ ((t * (t ^ 1)) >> 8));
    Update(p);
    return c;
  }
};

TEST(ZipCipher, TraditionalHeaderCheckAndStreamAcrossLoads) {
  std::mt19937 rng(7);
  const std::string password = "pass word";
  const std::vector<std::uint8_t> plain = Random(20000, rng);
  TraditionalEncryptor enc;
  for (char c : password) enc.Update(std::uint8_t(c));
  std::vector<std::uint8_t> header = Random(kTraditionalHeaderSize, rng), stored;
  header.back() = 0xA7;  // the check byte
  for (std::uint8_t b : header) stored.push_back(enc.Encrypt(b));
  std::vector<std::uint8_t> cipher_text;
  for (std::uint8_t b : plain) cipher_text.push_back(enc.Encrypt(b));

  ZipCipher cipher;
  // A wrong check byte must fail and leave the cipher unkeyed, so the correct attempt on the next
  // line starts from fresh keys.
  EXPECT_FALSE(cipher.TestTraditional(password.data(), password.size(), stored.data(), 0xA6));
  EXPECT_FALSE(cipher.keyed());
  ASSERT_TRUE(cipher.TestTraditional(password.data(), password.size(), stored.data(), 0xA7));
  EXPECT_EQ(DecryptInPieces(cipher, cipher_text, {1, 8192, 3, 4096}), plain);
}

TEST(ZipCipher, AesVerifierCounterAndCodeAcrossLoads) {
  std::mt19937 rng(11);
  const std::string password = "correct horse";
  for (int strength = 1; strength <= 3; ++strength) {
    SCOPED_TRACE(strength);
    // Strength 1, 2 and 3 give 16, 24 and 32 key bytes.
    const std::size_t key_size = 8 + 8 * std::size_t(strength);
    const std::vector<std::uint8_t> salt = Random(AesSaltSize(strength), rng);
    std::uint8_t derived[66];
    // The layout is the AES key, then the HMAC key, then two verifier bytes; at strength 3 that is
    // 66 bytes, the size of derived.
    Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), 1000, derived, 2 * key_size + 2);
    // Reference: counter blocks 1, 2, ... little-endian, encrypted one by one.
    const std::vector<std::uint8_t> plain = Random(5000, rng);
    AesCipher aes;
    aes.SetEncryptKey(derived, unsigned(key_size * 8), AesPath::kTables);
    std::vector<std::uint8_t> cipher_text = plain;
    for (std::size_t i = 0; i < plain.size(); i += 16) {
      std::uint8_t block[16] = {};
      const std::uint32_t n = std::uint32_t(i / 16 + 1);
      std::memcpy(block, &n, 4);
      aes.EncryptBlocks(block, 16, block);
      // 5000 bytes are 312 full blocks plus 8, so the final block uses only 8 keystream bytes.
      for (std::size_t j = i; j < std::min(i + 16, plain.size()); ++j) cipher_text[j] ^= block[j - i];
    }
    HmacSha1State mac;
    HmacSha1Init(mac, derived + key_size, key_size);
    HmacSha1Update(mac, cipher_text.data(), cipher_text.size());
    std::uint8_t expected_code[kAesCodeSize];
    HmacSha1Final(mac, expected_code, kAesCodeSize);

    // The pieces are the whole stream, single bytes, and sizes that straddle 16-byte block edges.
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{5000}, {1}, {15, 17, 8192}, {4096, 7}}) {
      ZipCipher cipher;
      // Flipping the low bit of the first verifier byte must be enough for TestAes to refuse it.
      std::uint8_t wrong[2] = {std::uint8_t(derived[2 * key_size] ^ 1), derived[2 * key_size + 1]};
      EXPECT_FALSE(cipher.TestAes(password.data(), password.size(), strength, salt.data(), wrong));
      ASSERT_TRUE(cipher.TestAes(password.data(), password.size(), strength, salt.data(), derived + 2 * key_size));
      EXPECT_EQ(DecryptInPieces(cipher, cipher_text, pieces), plain);
      std::uint8_t code[kAesCodeSize];
      cipher.FinishAuthentication(code);
      EXPECT_EQ(std::memcmp(code, expected_code, kAesCodeSize), 0);
      EXPECT_FALSE(cipher.keyed());
    }
  }
}

}  // namespace
}  // namespace zvx
