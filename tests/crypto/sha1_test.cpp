/*
 * Checks SHA-1, HMAC-SHA1 and PBKDF2 against fixed vectors and against themselves, once per SHA-1
 * compression path. The Sha1Paths fixture picks the path with Sha1SelectPath, a process-wide
 * setting, and TearDown sets it back to kShaNi. The helpers Sha1Hex, HmacHex and Pbkdf2Hex run the
 * init, update and final sequence and return lowercase hex for comparison. The tests also check
 * that piecewise updates equal one-shot hashing, and a separate test compares the two paths
 * directly on random inputs.
 */
#include "sfx/zip/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/crypto/hex.h"

namespace zvx {
namespace {

using test::FromHex;
using test::ToHex;

// Runs Init, one Update and Final, and returns the digest as lowercase hex.
std::string Sha1Hex(const void* data, std::size_t n) {
  Sha1State s;
  Sha1Init(s);
  Sha1Update(s, data, n);
  std::uint8_t d[kSha1DigestSize];
  Sha1Final(s, d);
  return ToHex(d, sizeof d);
}

std::string Sha1Hex(const std::string& text) { return Sha1Hex(text.data(), text.size()); }

// Asks Final for n bytes; a smaller n yields a truncated MAC, as the 12-byte case below expects.
std::string HmacHex(const std::vector<std::uint8_t>& key, const std::string& data, std::size_t n = kSha1DigestSize) {
  HmacSha1State s;
  HmacSha1Init(s, key.data(), key.size());
  HmacSha1Update(s, data.data(), data.size());
  std::vector<std::uint8_t> out(n);
  HmacSha1Final(s, out.data(), n);
  return ToHex(out);
}

std::string Pbkdf2Hex(const std::string& password, const std::string& salt, std::uint32_t iterations, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), iterations, out.data(), n);
  return ToHex(out);
}

// Every test runs once per available compression path.
class Sha1Paths : public ::testing::TestWithParam<Sha1Path> {
 protected:
  void SetUp() override {
    // A path the processor lacks skips the test, so each body runs only on the path it names.
    if (!Sha1PathAvailable(GetParam())) GTEST_SKIP() << "no SHA extensions";
    Sha1SelectPath(GetParam());
    // Confirms the selection took effect before any hashing.
    ASSERT_EQ(Sha1ActivePath(), GetParam());
  }
  void TearDown() override { Sha1SelectPath(Sha1Path::kShaNi); }
};

INSTANTIATE_TEST_SUITE_P(Sha1, Sha1Paths, ::testing::Values(Sha1Path::kPlain, Sha1Path::kShaNi),
                         [](const ::testing::TestParamInfo<Sha1Path>& p) {
                           return std::string(p.param == Sha1Path::kPlain ? "Plain" : "ShaNi");
                         });

TEST_P(Sha1Paths, PublishedVectors) {
  // FIPS 180-4 examples and RFC 3174 section 7.3.
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  std::string eighty;
  // 80 copies of 8 bytes make 640 bytes, exactly ten 64-byte blocks.
  for (int i = 0; i < 80; ++i) eighty += "01234567";
  EXPECT_EQ(Sha1Hex(eighty), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST_P(Sha1Paths, MillionA) {
  // In uneven pieces so the buffered path carries most of it.
  const std::string piece(997, 'a');
  Sha1State s;
  Sha1Init(s);
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t n = left < piece.size() ? left : piece.size();
    Sha1Update(s, piece.data(), n);
    left -= n;
  }
  std::uint8_t d[kSha1DigestSize];
  Sha1Final(s, d);
  EXPECT_EQ(ToHex(d, sizeof d), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // The one-shot hash of the same million bytes must match as well.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundaries (55, 56, 63, 64, ...) fed byte by
// byte and in random pieces must hash like one call.
TEST_P(Sha1Paths, PiecewiseEqualsOneShot) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = std::uint8_t(rng());
  // Covering every length from 0 to 300 includes the padding edges 55, 56, 63 and 64 and their
  // later counterparts.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const std::string expected = Sha1Hex(data.data(), n);
    Sha1State bytewise, pieces;
    Sha1Init(bytewise);
    Sha1Init(pieces);
    for (std::size_t i = 0; i < n; ++i) Sha1Update(bytewise, &data[i], 1);
    for (std::size_t i = 0; i < n;) {
      // Pieces are 0 to 129 bytes, so empty updates occur too.
      const std::size_t take = std::min<std::size_t>(n - i, rng() % 130);
      Sha1Update(pieces, data.data() + i, take);
      i += take;
    }
    std::uint8_t a[kSha1DigestSize], b[kSha1DigestSize];
    Sha1Final(bytewise, a);
    Sha1Final(pieces, b);
    ASSERT_EQ(ToHex(a, sizeof a), expected) << "length " << n;
    ASSERT_EQ(ToHex(b, sizeof b), expected) << "length " << n;
  }
}

TEST_P(Sha1Paths, HmacRfc2202) {
  const struct {
    std::vector<std::uint8_t> key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<std::uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<std::uint8_t>(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::vector<std::uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<std::uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  // Each case prints its data on failure, which identifies it.
  for (const auto& c : cases) EXPECT_EQ(HmacHex(c.key, c.data), c.mac) << c.data;
  // Case 5 truncated to 96 bits.
  EXPECT_EQ(HmacHex(std::vector<std::uint8_t>(20, 0x0c), "Test With Truncation", 12), "4c1a03424b55e07fe7f27be1");
}

TEST_P(Sha1Paths, HmacKeyLengthAroundOneBlock) {
  // Up to 64 bytes a key is zero-padded, so a trailing zero changes nothing;
  // from 65 bytes it is replaced by its hash, which then acts as the key.
  std::vector<std::uint8_t> key63(63), key65(65);
  // The bytes 1, 8, 15 and so on are distinct, and key63 is the first 63 of them.
  for (std::size_t i = 0; i < key65.size(); ++i) key65[i] = std::uint8_t(i * 7 + 1);
  std::copy(key65.begin(), key65.begin() + 63, key63.begin());
  std::vector<std::uint8_t> key64 = key63;
  key64.push_back(0);
  // key64 is key63 plus one zero byte, which zero padding to 64 bytes makes indistinguishable from
  // key63.
  EXPECT_EQ(HmacHex(key64, "message"), HmacHex(key63, "message"));

  std::uint8_t hashed[kSha1DigestSize];
  Sha1State s;
  Sha1Init(s);
  Sha1Update(s, key65.data(), key65.size());
  Sha1Final(s, hashed);
  // A 65-byte key must act like its own 20-byte SHA-1 digest.
  EXPECT_EQ(HmacHex(key65, "message"), HmacHex(std::vector<std::uint8_t>(hashed, hashed + sizeof hashed), "message"));
}

TEST_P(Sha1Paths, Pbkdf2Rfc6070) {
  EXPECT_EQ(Pbkdf2Hex("password", "salt", 1, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
  EXPECT_EQ(Pbkdf2Hex("password", "salt", 2, 20), "ea600e44311f192490414fa62d3027f05da0c066");
  EXPECT_EQ(Pbkdf2Hex("password", "salt", 4096, 20), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
  EXPECT_EQ(Pbkdf2Hex("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25),
            "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
  // The constructors that take a length keep the embedded NUL bytes, giving a 9-byte password and
  // a 5-byte salt.
  EXPECT_EQ(Pbkdf2Hex(std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16),
            "56fa6aa75548099dcc37d7f03425e0c3");
}

TEST_P(Sha1Paths, Pbkdf2ShorterOutputIsPrefix) {
  // Blocks are computed in pairs when possible; any length must be a prefix
  // of a longer derivation. Count 0 behaves like 1.
  const std::string full = Pbkdf2Hex("secret", "0123456789abcdef", 1000, 66);
  // The lengths straddle 20-byte block edges such as 19/20/21 and 40/41, and the 66-byte reference
  // needs four blocks. substr takes 2 * n characters because each byte is two hex digits.
  for (std::size_t n : {1, 19, 20, 21, 32, 40, 41, 50, 60, 65}) {
    EXPECT_EQ(Pbkdf2Hex("secret", "0123456789abcdef", 1000, n), full.substr(0, 2 * n)) << n;
  }
  // Count 0 must give the same output as the count-1 vector checked in Pbkdf2Rfc6070.
  EXPECT_EQ(Pbkdf2Hex("password", "salt", 0, 20), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
}

// Compares the two paths directly on random inputs; the test is skipped without SHA extensions.
TEST(Sha1, PathsAgreeOnPbkdf2AndHmac) {
  if (!Sha1PathAvailable(Sha1Path::kShaNi)) GTEST_SKIP() << "no SHA extensions";
  std::mt19937 rng(42);
  for (int round = 0; round < 40; ++round) {
    // The random characters may include NUL, which the length-based calls handle.
    std::string password(rng() % 100, '\0'), salt(rng() % 65, '\0');
    for (auto& c : password) c = char(rng());
    for (auto& c : salt) c = char(rng());
    const std::uint32_t iterations = std::uint32_t(1 + rng() % 30);
    const std::size_t n = 1 + rng() % 90;
    std::vector<std::uint8_t> key(password.begin(), password.end());
    Sha1SelectPath(Sha1Path::kPlain);
    // HmacHex here uses the password bytes as the key and the salt as the message.
    const std::string plain = Pbkdf2Hex(password, salt, iterations, n), plain_mac = HmacHex(key, salt);
    // This switch leaves kShaNi selected at the end, as the fixture's TearDown does.
    Sha1SelectPath(Sha1Path::kShaNi);
    ASSERT_EQ(Pbkdf2Hex(password, salt, iterations, n), plain) << "round " << round;
    ASSERT_EQ(HmacHex(key, salt), plain_mac) << "round " << round;
  }
}

}  // namespace
}  // namespace zvx
