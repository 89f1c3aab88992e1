/*
 * Updates the ZIP CRC-32 register over a buffer by one of several paths: a byte-at-a-time table
 * loop, slicing-by-16 over sixteen derived tables, or the carry-less multiply paths in the x86
 * namespace. The tables are built once, on first use, in a function-local static. Crc32Update
 * picks its path once per process and sends buffers under 64 bytes to slicing. Crc32UpdateWith
 * lets a caller force a path and falls back to slicing when that path is unavailable.
 */
#include "sfx/zip/crc32.h"

#include "sfx/zip/cpu_features.h"
#include "sfx/zip/x86_paths.h"

namespace zvx {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;  // reflected 0x04C11DB7

// table[k][b]: the register after byte b and k zero bytes, from 0.
struct Crc32Tables {
  std::uint32_t t[16][256];

  // t[0][b] runs byte b through eight shift-and-xor steps; each later row feeds one more zero byte
  // into the row before it, so t[0][0] = 0 makes t[k][0] = 0 for every k.
  Crc32Tables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      t[0][b] = c;
    }
    for (int k = 1; k < 16; ++k) {
      // One zero byte: shift out the low byte and xor in its byte-table entry.
      for (int b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
  }
};

const Crc32Tables& Tables() {
  static const Crc32Tables tables;
  return tables;
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint32_t Bytewise(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const std::uint32_t* t = Tables().t[0];
  // Reflected order: the register's low byte xor the input byte picks the entry.
  for (; n != 0; --n, ++p) crc = t[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

std::uint32_t Crc32Slicing16(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = Tables().t;
  // The register xors into the block's first four bytes; byte j of the block goes through t[15 -
  // j], because 15 - j bytes follow it (a's low byte uses t[15], d's high byte uses t[0]).
  for (; n >= 16; n -= 16, p += 16) {
    const std::uint32_t a = LoadLe32(p) ^ crc, b = LoadLe32(p + 4), c = LoadLe32(p + 8), d = LoadLe32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^  //
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^    //
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^      //
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  // Fewer than 16 bytes remain: for n = 37, two blocks are sliced and 5 bytes go bytewise.
  return Bytewise(crc, p, n);
}

const std::uint32_t* Crc32Table() { return Tables().t[0]; }

bool Crc32PathAvailable(Crc32Path path) {
  const CpuFeatures& f = GetCpuFeatures();
  switch (path) {
    case Crc32Path::kBytewise:
    case Crc32Path::kSlicing:
      return true;
    case Crc32Path::kClmul:
      return kHaveX86Paths && f.pclmulqdq;
    case Crc32Path::kClmulAvx512:
      return kHaveWidePaths && f.avx512f && f.vpclmulqdq;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

std::uint32_t Crc32UpdateWith(Crc32Path path, std::uint32_t crc, const void* data, std::size_t n) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  if (!Crc32PathAvailable(path)) path = Crc32Path::kSlicing;
  switch (path) {
    case Crc32Path::kBytewise:
      return Bytewise(crc, p, n);
    case Crc32Path::kSlicing:
      return Crc32Slicing16(crc, p, n);
#if defined(ZVX_WIDE_PATHS)
    case Crc32Path::kClmul:
      return x86::Crc32Clmul(crc, p, n);
    case Crc32Path::kClmulAvx512:
      return x86::Crc32ClmulAvx512(crc, p, n);
#elif defined(ZVX_X86_PATHS)
    case Crc32Path::kClmul:
      return x86::Crc32Clmul(crc, p, n);
    case Crc32Path::kClmulAvx512:
      break;
#else
    case Crc32Path::kClmul:
    case Crc32Path::kClmulAvx512:
      break;
#endif
  }
  // A path that broke out of the switch ends up here.
  return Crc32Slicing16(crc, p, n);
}

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t n) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  // Short buffers skip the path choice entirely.
  if (n < 64) return Crc32Slicing16(crc, p, n);
  // A function-local static, so the choice is made once per process.
  static const Crc32Path best = Crc32PathAvailable(Crc32Path::kClmulAvx512) ? Crc32Path::kClmulAvx512
                                : Crc32PathAvailable(Crc32Path::kClmul)     ? Crc32Path::kClmul
                                                                            : Crc32Path::kSlicing;
  switch (best) {
#if defined(ZVX_X86_PATHS)
#if defined(ZVX_WIDE_PATHS)
    case Crc32Path::kClmulAvx512:
      // Under 512 bytes the 128-bit path is used instead.
      if (n >= 512) return x86::Crc32ClmulAvx512(crc, p, n);
      return x86::Crc32Clmul(crc, p, n);
#endif
    case Crc32Path::kClmul:
      return x86::Crc32Clmul(crc, p, n);
#endif
    default:
      return Crc32Slicing16(crc, p, n);
  }
}

}  // namespace zvx
