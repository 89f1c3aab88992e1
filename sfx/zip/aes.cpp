/*
 * Encrypts whole 16-byte blocks with AES. SetEncryptKey expands the key into round_keys and picks
 * a path from the processor's features; EncryptBlocks then sends the blocks either to the
 * lookup-table code here or to the x86 routines. The tables are built once per process from the
 * S-box, when the first AesCipher is constructed, through a function-local static. Round keys are
 * wiped on destruction and before every new key, and after the processor paths run, the stack area
 * they used is wiped too.
 */
#include "sfx/zip/aes.h"

#include <cstring>

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/wipe_memory.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace {

// clang-format off
constexpr std::uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};
// clang-format on

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
  // Multiplies in the AES field by shift-and-add over the bits of b, reducing by 0x1B whenever x
  // overflows bit 7. Example: 0x57 times 2 is 0xAE, and 0x80 times 2 is 0x1B.
  unsigned product = 0, x = a;
  for (unsigned y = b; y != 0; y >>= 1) {
    if (y & 1) product ^= x;
    x = (x & 0x80) ? ((x << 1) ^ 0x1B) & 0xFF : x << 1;
  }
  return std::uint8_t(product);
}

// Called here only with n of 8, 16 or 24; n of 0 would shift by 32.
std::uint32_t Rotl32(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Columns are little-endian words: row r of a column is bits 8r..8r+7, which
// is how x86 loads four state bytes.
struct AesTables {
  std::uint32_t t[4][256];
  std::uint8_t sbox[256];

  AesTables() {
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t s = kSbox[x];
      // Byte 0 holds 2·s, bytes 1 and 2 hold s, and byte 3 holds 3·s: the MixColumns column for an
      // S-box output in row 0. Each 8-bit rotation gives the same for the next row.
      const std::uint32_t word = std::uint32_t(GfMultiply(s, 2)) | (std::uint32_t(s) << 8) | (std::uint32_t(s) << 16) |
                                 (std::uint32_t(GfMultiply(s, 3)) << 24);
      t[0][x] = word;
      t[1][x] = Rotl32(word, 8);
      t[2][x] = Rotl32(word, 16);
      t[3][x] = Rotl32(word, 24);
      sbox[x] = s;
    }
  }
};

const AesTables& Tables() {
  // Built on the first call only, and C++ makes that initialisation thread-safe.
  static const AesTables tables;
  return tables;
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

void EncryptWithTables(const AesTables& tb, const std::uint8_t* rk, int rounds, const std::uint8_t* in,
                       std::size_t blocks, std::uint8_t* out) {
  const auto& t0 = tb.t[0];
  const auto& t1 = tb.t[1];
  const auto& t2 = tb.t[2];
  const auto& t3 = tb.t[3];
  for (std::size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
    // The initial AddRoundKey with the first 16 round-key bytes.
    std::uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk);
    std::uint32_t s1 = LoadLe32(in + 4) ^ LoadLe32(rk + 4);
    std::uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk + 8);
    std::uint32_t s3 = LoadLe32(in + 12) ^ LoadLe32(rk + 12);
    const std::uint8_t* k = rk + 16;
    for (int r = 1; r < rounds; ++r, k += 16) {
      // Output column c takes row r from input column (c + r) mod 4, which is ShiftRows. Table
      // t[r] does SubBytes and MixColumns for that row in one lookup, and the round key is added
      // last.
      const std::uint32_t u0 =
          t0[s0 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ LoadLe32(k);
      const std::uint32_t u1 =
          t0[s1 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ LoadLe32(k + 4);
      const std::uint32_t u2 =
          t0[s2 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ LoadLe32(k + 8);
      const std::uint32_t u3 =
          t0[s3 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ LoadLe32(k + 12);
      s0 = u0;
      s1 = u1;
      s2 = u2;
      s3 = u3;
    }
    // Last round: no MixColumns, so plain S-box bytes after ShiftRows.
    const std::uint8_t* sb = tb.sbox;
    auto last = [sb](std::uint32_t a, std::uint32_t b1, std::uint32_t c, std::uint32_t d) {
      return std::uint32_t(sb[a & 0xFF]) | (std::uint32_t(sb[(b1 >> 8) & 0xFF]) << 8) |
             (std::uint32_t(sb[(c >> 16) & 0xFF]) << 16) | (std::uint32_t(sb[d >> 24]) << 24);
    };
    // k now points at the last round key, rounds × 16 bytes into round_keys.
    const std::uint32_t u0 = last(s0, s1, s2, s3), u1 = last(s1, s2, s3, s0);
    const std::uint32_t u2 = last(s2, s3, s0, s1), u3 = last(s3, s0, s1, s2);
    StoreLe32(out, u0 ^ LoadLe32(k));
    StoreLe32(out + 4, u1 ^ LoadLe32(k + 4));
    StoreLe32(out + 8, u2 ^ LoadLe32(k + 8));
    StoreLe32(out + 12, u3 ^ LoadLe32(k + 12));
  }
}

}  // namespace

// Touching the tables here keeps their construction out of the first EncryptBlocks.
AesCipher::AesCipher() { Tables(); }

AesCipher::~AesCipher() { WipeMemory(round_keys, sizeof round_keys); }

bool AesCipher::SetEncryptKey(const std::uint8_t* key, unsigned key_bits, AesPath widest) {
  // Everything is cleared first, so a refused key size leaves rounds at 0 and EncryptBlocks then
  // does nothing.
  WipeMemory(round_keys, sizeof round_keys);
  rounds = 0;
  use_processor_instructions = false;
  use_wide_instructions = false;
  if (key_bits != 128 && key_bits != 192 && key_bits != 256) return false;
  // Example: 256 bits give nk 8, nr 14 and 60 words, which is 240 bytes and fills round_keys; 128
  // bits give nk 4, nr 10 and 44 words, which is 176 bytes.
  const int nk = int(key_bits / 32);
  const int nr = nk + 6;
  const int words = 4 * (nr + 1);
  std::memcpy(round_keys, key, std::size_t(nk) * 4);
  std::uint8_t rcon = 1;
  std::uint8_t temp[4];
  for (int i = nk; i < words; ++i) {
    std::memcpy(temp, round_keys + 4 * (i - 1), 4);
    // On every nk-th word: RotWord, SubWord and the round constant. The constant doubles in the
    // field each time: 1, 2, 4 … 0x80, 0x1B, 0x36.
    if (i % nk == 0) {
      const std::uint8_t first = temp[0];
      temp[0] = std::uint8_t(kSbox[temp[1]] ^ rcon);
      temp[1] = kSbox[temp[2]];
      temp[2] = kSbox[temp[3]];
      temp[3] = kSbox[first];
      rcon = GfMultiply(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      for (auto& byte : temp) byte = kSbox[byte];
    }
    for (int j = 0; j < 4; ++j) round_keys[4 * i + j] = std::uint8_t(round_keys[4 * (i - nk) + j] ^ temp[j]);
  }
  // temp held key material.
  WipeMemory(temp, sizeof temp);
  rounds = nr;
  const CpuFeatures& cpu = GetCpuFeatures();
  // AES-NI needs the build's x86 paths, a caller that allows more than tables, and the processor's
  // support. VAES also needs the wide build, the caller's full allowance, and AVX-512F.
  use_processor_instructions = kHaveX86Paths && widest != AesPath::kTables && cpu.aesni;
  use_wide_instructions =
      kHaveWidePaths && use_processor_instructions && widest == AesPath::kVaes && cpu.vaes && cpu.avx512f;
  return true;
}

void AesCipher::EncryptBlocks(const std::uint8_t* input, std::size_t byte_count, std::uint8_t* output) const {
  // Example: 40 bytes make 2 blocks, and the last 8 bytes stay as they were.
  const std::size_t blocks = byte_count / kBlockSize;
  if (blocks == 0 || rounds == 0) return;
  if (!use_processor_instructions) {
    EncryptWithTables(Tables(), round_keys, rounds, input, blocks, output);
    return;
  }
#if defined(ZVX_X86_PATHS)
  // stack_low starts as kNoStackNoted, and the x86 routines note their stack depth in it for
  // WipeVectorWork.
  std::uintptr_t stack_low = kNoStackNoted;
#if defined(ZVX_WIDE_PATHS)
  // VAES is used only from 8 blocks up; fewer blocks go through AES-NI.
  if (use_wide_instructions && blocks >= 8) {
    x86::AesEncryptVaes(round_keys, rounds, input, blocks, output, stack_low);
  } else {
    x86::AesEncryptNi(round_keys, rounds, input, blocks, output, stack_low);
  }
#else
  x86::AesEncryptNi(round_keys, rounds, input, blocks, output, stack_low);
#endif
  // The round keys and cipher states they held.
  WipeVectorWork(stack_low);
#endif
}

}  // namespace zvx
