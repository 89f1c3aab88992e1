// AES encryption (FIPS-197) for the counter mode of ZIP's AES encryption:
// AES-NI when the processor has it, lookup tables otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvx {

// The instruction paths, narrowest first; every path gives the same results.
enum class AesPath {
  kTables,  // portable lookup tables
  kAesNi,   // AES-NI, one block per instruction
  kVaes,    // VAES on 512-bit registers, four blocks per instruction
};

struct AesCipher {
  static constexpr std::size_t kBlockSize = 16;

  // Set by SetEncryptKey from what the processor reports, up to the widest
  // path the caller allows; all paths use the same round keys.
  bool use_processor_instructions = false;  // AES-NI
  bool use_wide_instructions = false;       // VAES (only with AES-NI)
  int rounds = 0;                           // 10, 12 or 14; 0 until a key is set
  // Round key bytes in the order of the key expansion, (rounds + 1) * 16 used.
  std::uint8_t round_keys[240] = {};

  // Builds the shared lookup tables on first use in the process.
  AesCipher();
  ~AesCipher();

  // key_bits is 128, 192 or 256; other sizes leave the cipher without a key
  // and return false. widest limits the path (tests and benchmarks).
  bool SetEncryptKey(const std::uint8_t* key, unsigned key_bits, AesPath widest = AesPath::kVaes);

  // Encrypts byte_count / 16 independent blocks (ECB); a partial block at the
  // end is not touched. input and output may be the same buffer.
  void EncryptBlocks(const std::uint8_t* input, std::size_t byte_count, std::uint8_t* output) const;
};

}  // namespace zvx
