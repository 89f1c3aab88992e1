// Every primitive against OpenSSL and zlib on random inputs. The seed is
// printed with any failure; set ZVX_TEST_SEED to replay it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/aes.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/sha1.h"
#include "tests/crypto/hex.h"

namespace zvx {
namespace {

using test::ToHex;

// Gives each test its own generator, seeded from ZVX_TEST_SEED when it is set and from
// random_device otherwise. On failure it prints the seed so the run can be replayed.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* text = std::getenv("ZVX_TEST_SEED");
    // strtoul reads base 10, so text that is not a number gives seed 0.
    seed_ = text ? std::uint32_t(std::strtoul(text, nullptr, 10)) : std::random_device()();
    rng_.seed(seed_);
  }
  void TearDown() override {
    // Sha1SelectPath is process-wide; restoring kShaNi keeps a test that chose kPlain from leaving
    // that choice to the tests after it.
    Sha1SelectPath(Sha1Path::kShaNi);
    if (HasFailure()) std::printf("failing seed: ZVX_TEST_SEED=%u\n", unsigned(seed_));
  }
  std::vector<std::uint8_t> Random(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng_());
    return v;
  }
  // Returns a value in [0, n); n must not be 0.
  std::size_t Below(std::size_t n) { return std::size_t(rng_() % n); }

  std::uint32_t seed_ = 0;
  std::mt19937 rng_;
};

// kPlain is always listed; kShaNi is listed only when Sha1PathAvailable reports it.
std::vector<Sha1Path> Sha1Paths() {
  std::vector<Sha1Path> paths = {Sha1Path::kPlain};
  if (Sha1PathAvailable(Sha1Path::kShaNi)) paths.push_back(Sha1Path::kShaNi);
  return paths;
}

TEST_F(PeerTest, AesAgainstEvpEcb) {
  for (int round = 0; round < 600; ++round) {
    const unsigned bits = 128 + 64 * unsigned(round % 3);
    const std::vector<std::uint8_t> key = Random(bits / 8);
    const std::vector<std::uint8_t> in = Random(16 * Below(100));
    // EVP_EncryptUpdate may write up to one block beyond its input, so 16 spare bytes are
    // allocated and then trimmed to the count it reported.
    std::vector<std::uint8_t> expected(in.size() + 16);
    const EVP_CIPHER* cipher = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr), 1);
    // With padding off, ECB encrypts exactly the whole input blocks and adds no extra block, which
    // matches EncryptBlocks.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int written = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &written, in.data(), int(in.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    expected.resize(std::size_t(written));

    // Unavailable paths fall back to narrower ones; all must match.
    for (AesPath path : {AesPath::kTables, AesPath::kAesNi, AesPath::kVaes}) {
      AesCipher aes;
      ASSERT_TRUE(aes.SetEncryptKey(key.data(), bits, path));
      std::vector<std::uint8_t> out(in.size());
      aes.EncryptBlocks(in.data(), in.size(), out.data());
      // Comparing as hex strings makes a mismatch readable in the failure message.
      ASSERT_EQ(ToHex(out), ToHex(expected)) << bits << " bits, path " << int(path);
    }
  }
}

TEST_F(PeerTest, Sha1AndHmacAgainstOpenSsl) {
  for (Sha1Path path : Sha1Paths()) {
    Sha1SelectPath(path);
    for (int round = 0; round < 500; ++round) {
      const std::vector<std::uint8_t> data = Random(Below(4000));
      const std::vector<std::uint8_t> key = Random(Below(200));
      std::uint8_t expected[20], expected_mac[20];
      SHA1(data.data(), data.size(), expected);
      unsigned mac_len = 0;
      // OpenSSL refuses a null key even with length 0; an empty vector may have one.
      const std::uint8_t none = 0;
      HMAC(EVP_sha1(), key.empty() ? &none : key.data(), int(key.size()), data.data(), data.size(), expected_mac,
           &mac_len);
      ASSERT_EQ(mac_len, 20u);

      // Fed in random pieces, so buffering is part of the comparison.
      Sha1State s;
      HmacSha1State h;
      Sha1Init(s);
      HmacSha1Init(h, key.data(), key.size());
      for (std::size_t i = 0; i < data.size();) {
        // Pieces are 0 to 299 bytes; a zero-length piece makes no progress, but the next pass
        // draws again.
        const std::size_t take = std::min(data.size() - i, Below(300));
        Sha1Update(s, data.data() + i, take);
        HmacSha1Update(h, data.data() + i, take);
        i += take;
      }
      std::uint8_t digest[20], mac[20];
      Sha1Final(s, digest);
      // All 20 bytes are requested, matching the length OpenSSL reported.
      HmacSha1Final(h, mac, sizeof mac);
      ASSERT_EQ(ToHex(digest, 20), ToHex(expected, 20)) << "length " << data.size();
      ASSERT_EQ(ToHex(mac, 20), ToHex(expected_mac, 20)) << "key " << key.size() << " data " << data.size();
    }
  }
}

TEST_F(PeerTest, Pbkdf2AgainstOpenSsl) {
  for (Sha1Path path : Sha1Paths()) {
    Sha1SelectPath(path);
    for (int round = 0; round < 150; ++round) {
      const std::vector<std::uint8_t> password = Random(Below(100));
      const std::vector<std::uint8_t> salt = Random(Below(65));
      // Every tenth round uses 1000 iterations; the others use 1 to 40.
      const std::uint32_t iterations = round % 10 == 0 ? 1000 : std::uint32_t(1 + Below(40));
      // Up to 100 bytes needs up to five 20-byte blocks, so output spanning several blocks and a
      // partial last block are both covered.
      const std::size_t n = 1 + Below(100);
      std::vector<std::uint8_t> expected(n), out(n);
      ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(password.data()), int(password.size()),
                                       salt.data(), int(salt.size()), int(iterations), int(n), expected.data()),
                1);
      Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), iterations, out.data(), n);
      ASSERT_EQ(ToHex(out), ToHex(expected)) << "password " << password.size() << " salt " << salt.size()
                                             << " iterations " << iterations << " length " << n;
    }
  }
}

TEST_F(PeerTest, Crc32AgainstZlib) {
  // The 64 spare bytes allow a start offset of up to 63 together with any length below 200000.
  const std::vector<std::uint8_t> data = Random(200000 + 64);
  const Crc32Path paths[] = {Crc32Path::kBytewise, Crc32Path::kSlicing, Crc32Path::kClmul, Crc32Path::kClmulAvx512};
  for (int round = 0; round < 1500; ++round) {
    // Odd rounds take long inputs below 200000 bytes; even rounds take short ones below 2000.
    const std::size_t n = round % 2 ? Below(200000) : Below(2000);
    const std::uint8_t* p = data.data() + Below(64);
    const uLong start = uLong(rng_());
    const std::uint32_t expected = std::uint32_t(crc32(start, p, uInt(n)));
    // zlib inverts on the way in and out.
    ASSERT_EQ(~Crc32Update(~std::uint32_t(start), p, n), expected) << "length " << n;
    // Every tenth round also checks each named path, including ones the processor may lack,
    // against the same zlib value.
    if (round % 10 == 0) {
      for (Crc32Path path : paths) {
        ASSERT_EQ(~Crc32UpdateWith(path, ~std::uint32_t(start), p, n), expected) << "path " << int(path);
      }
    }
  }
}

}  // namespace
}  // namespace zvx
