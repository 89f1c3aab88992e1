// CRC-32 of ZIP (reflected, polynomial 0xEDB88320). The register is neither
// preset nor inverted here: callers start with 0xFFFFFFFF and invert the end
// result, and the traditional ZIP cipher steps it one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvx {

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t n);

// The byte table: table[b] is the register after one byte b from 0.
const std::uint32_t* Crc32Table();

// The individual paths, for tests and benchmarks; Crc32Update picks the
// fastest available one. An unavailable path falls back to kSlicing.
enum class Crc32Path { kBytewise, kSlicing, kClmul, kClmulAvx512 };
bool Crc32PathAvailable(Crc32Path path);
std::uint32_t Crc32UpdateWith(Crc32Path path, std::uint32_t crc, const void* data, std::size_t n);

}  // namespace zvx
