/*
 * Checks AesCipher encryption on each of its three paths: the table code, AES-NI and VAES. The
 * AesPaths fixture runs each parameterised test once per path and skips any path the processor or
 * build lacks. Through SetKey it also checks which instruction flags the key setup chose. The
 * tests compare results with fixed vectors and last round keys, check that a batch of blocks
 * equals the same blocks done one at a time, and check that the paths agree on random data. A last
 * test checks that some other key sizes are refused and leave no key behind.
 */
#include "sfx/zip/aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sfx/zip/cpu_features.h"
#include "tests/crypto/hex.h"

namespace zvx {
namespace {

using test::FromHex;
using test::ToHex;

bool Available(AesPath path) {
  const CpuFeatures& cpu = GetCpuFeatures();
  switch (path) {
    case AesPath::kTables:
      return true;
    case AesPath::kAesNi:
      return cpu.aesni;
    case AesPath::kVaes:
#if defined(ZVX_SMALL_MODULE)
      return false;  // the size-bound module has no 512-bit path
#else
      // VAES counts only when AES-NI, VAES and AVX-512F are all reported; if any one is missing,
      // the test skips.
      return cpu.aesni && cpu.vaes && cpu.avx512f;
#endif
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

const char* PathName(AesPath path) {
  // Any value other than kTables and kAesNi is named Vaes; these names also become the test name
  // suffixes.
  return path == AesPath::kTables ? "Tables" : path == AesPath::kAesNi ? "AesNi" : "Vaes";
}

// Runs a check once per path the processor offers.
class AesPaths : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    // Skipping in SetUp stops the test body, so every check below runs only on a path this machine
    // can execute.
    if (!Available(GetParam())) GTEST_SKIP() << PathName(GetParam()) << " not available";
  }
  // Sets the key on the fixture's path and checks the flags the setup recorded: processor
  // instructions for AesNi and Vaes, wide instructions only for Vaes. The bit count is bytes times
  // eight, so 24 bytes gives 192.
  bool SetKey(AesCipher& aes, const std::vector<std::uint8_t>& key) {
    const bool ok = aes.SetEncryptKey(key.data(), unsigned(key.size() * 8), GetParam());
    EXPECT_EQ(aes.use_processor_instructions, GetParam() != AesPath::kTables);
    EXPECT_EQ(aes.use_wide_instructions, GetParam() == AesPath::kVaes);
    return ok;
  }
};

// The name generator gives test names such as PublishedVectors/Tables instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(Aes, AesPaths, ::testing::Values(AesPath::kTables, AesPath::kAesNi, AesPath::kVaes),
                         [](const ::testing::TestParamInfo<AesPath>& p) { return std::string(PathName(p.param)); });

TEST_P(AesPaths, PublishedVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
    int rounds;
  } cases[] = {
      // FIPS-197 appendix B
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32", 10},
      // appendix C.1 to C.3
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    AesCipher aes;
    ASSERT_TRUE(SetKey(aes, FromHex(c.key)));
    // The round count follows the key length: 10, 12 and 14 rounds for 128, 192 and 256 bits.
    EXPECT_EQ(aes.rounds, c.rounds);
    std::vector<std::uint8_t> block = FromHex(c.plain), out(16);
    aes.EncryptBlocks(block.data(), block.size(), out.data());
    EXPECT_EQ(ToHex(out), c.cipher);
    // Passing the same pointer for input and output checks that in-place encryption gives the same
    // block.
    aes.EncryptBlocks(block.data(), block.size(), block.data());  // in place
    EXPECT_EQ(ToHex(block), c.cipher);
  }
}

TEST_P(AesPaths, KeyExpansionLastRoundKey) {
  // FIPS-197 appendix A: the last four words of each expansion.
  const struct {
    const char* key;
    const char* last;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "e98ba06f448c773c8ecc720401002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "fe4890d1e6188d0b046df344706c631e"},
  };
  for (const auto& c : cases) {
    AesCipher aes;
    ASSERT_TRUE(SetKey(aes, FromHex(c.key)));
    // Round keys are 16 bytes each and the last one starts at 16 * rounds, so a 128-bit key with
    // 10 rounds has it at bytes 160 to 175.
    EXPECT_EQ(ToHex(aes.round_keys + 16 * aes.rounds, 16), c.last) << c.key;
  }
}

// Many blocks at once (the interleaved loop and its tail) must equal the
// same blocks one at a time; a trailing partial block stays untouched.
TEST_P(AesPaths, BlocksAreIndependent) {
  std::mt19937 rng(1234);
  for (unsigned bits : {128u, 192u, 256u}) {
    std::vector<std::uint8_t> key(bits / 8);
    for (auto& b : key) b = std::uint8_t(rng());
    AesCipher aes;
    ASSERT_TRUE(SetKey(aes, key));
    // Around the widths of the loops: 8 blocks (AES-NI), 4 and 32 (VAES).
    for (std::size_t blocks : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 36, 39, 64, 75}) {
      // Five extra bytes form a partial block: 3 blocks gives 53 bytes, of which only the first 48
      // are encrypted.
      const std::size_t n = blocks * 16 + 5;
      std::vector<std::uint8_t> in(n), all(n, 0xEE), single(n, 0xEE);
      for (auto& b : in) b = std::uint8_t(rng());
      aes.EncryptBlocks(in.data(), n, all.data());
      for (std::size_t i = 0; i < blocks; ++i) aes.EncryptBlocks(in.data() + 16 * i, 16, single.data() + 16 * i);
      EXPECT_EQ(all, single) << bits << " bits, " << blocks << " blocks";
      // The 0xEE fill shows that nothing past the last whole block is written.
      for (std::size_t i = blocks * 16; i < n; ++i) EXPECT_EQ(all[i], 0xEE);
      std::vector<std::uint8_t> in_place = in;
      aes.EncryptBlocks(in_place.data(), n, in_place.data());
      // Only whole blocks are compared, since the in-place buffer keeps its own input tail.
      EXPECT_TRUE(std::equal(all.begin(), all.begin() + long(blocks * 16), in_place.begin()));
    }
  }
}

TEST(Aes, PathsAgree) {
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    // Key sizes cycle through 128, 192 and 256 bits across the rounds.
    const unsigned bits = 128 + 64 * unsigned(round % 3);
    std::vector<std::uint8_t> key(bits / 8);
    for (auto& b : key) b = std::uint8_t(rng());
    // Lengths are whole blocks, from 0 to 99 of them, so zero-length input is included.
    const std::size_t n = 16 * (rng() % 100);
    std::vector<std::uint8_t> in(n), expected(n);
    for (auto& x : in) x = std::uint8_t(rng());
    AesCipher tables;
    ASSERT_TRUE(tables.SetEncryptKey(key.data(), bits, AesPath::kTables));
    tables.EncryptBlocks(in.data(), n, expected.data());
    for (AesPath path : {AesPath::kAesNi, AesPath::kVaes}) {
      if (!Available(path)) continue;
      AesCipher aes;
      ASSERT_TRUE(aes.SetEncryptKey(key.data(), bits, path));
      std::vector<std::uint8_t> out(n);
      aes.EncryptBlocks(in.data(), n, out.data());
      ASSERT_EQ(out, expected) << PathName(path) << ", round " << round;
    }
  }
}

TEST(Aes, RejectsOtherKeySizes) {
  const std::uint8_t key[32] = {1, 2, 3};
  AesCipher aes;
  ASSERT_TRUE(aes.SetEncryptKey(key, 128));
  for (unsigned bits : {0u, 64u, 127u, 160u, 512u}) {
    EXPECT_FALSE(aes.SetEncryptKey(key, bits)) << bits;
    // A rejected size also clears the key set before it, leaving rounds at 0.
    EXPECT_EQ(aes.rounds, 0);
  }
  // Without a key nothing is written.
  std::uint8_t in[16] = {}, out[16] = {0x5A};
  // With rounds at 0 the call leaves out unchanged, which shows in its first byte keeping 0x5A.
  aes.EncryptBlocks(in, sizeof in, out);
  EXPECT_EQ(out[0], 0x5A);
}

}  // namespace
}  // namespace zvx
