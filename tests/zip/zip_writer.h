// A small writer of stored ZIP archives for engine tests, so each test can
// put exact bytes where it wants them (module prefixes, comments, sizes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sfx/zip/crc32.h"

namespace zvx {
namespace test {

// One archive member. The name bytes go into both headers as given, and the data is stored without
// compression.
struct ZipItem {
  std::string name;
  std::string data;
};

// Encodes a 16-bit field low byte first and drops any higher bits, so L16(0x12345) gives the bytes
// 45 23.
inline std::string L16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// Writes the low half first, so L32(0x12345678) gives the bytes 78 56 34 12.
inline std::string L32(std::uint32_t v) { return L16(v & 0xFFFF) + L16(v >> 16); }
// Reads the low byte at at and the high byte at at + 1, so the caller must keep at + 1 inside b.
inline unsigned Le16At(const std::string& b, std::size_t at) {
  return unsigned(std::uint8_t(b[at])) | unsigned(std::uint8_t(b[at + 1])) << 8;
}
inline std::uint32_t Le32At(const std::string& b, std::size_t at) {
  return std::uint32_t(Le16At(b, at)) | std::uint32_t(Le16At(b, at + 2)) << 16;
}

// A stored archive. offset_base is added to every recorded offset (what
// "zip -A" does for an archive behind a module of that many bytes).
inline std::string StoredZip(const std::vector<ZipItem>& items, const std::string& comment = std::string(),
                             std::uint32_t offset_base = 0) {
  std::string local, central;
  for (const ZipItem& item : items) {
    // Computes ZIP's CRC-32: Crc32Update starts from all ones, and its result is inverted.
    const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, item.data.data(), item.data.size());
    // Each local header begins where the previous entry's data ended, shifted by offset_base.
    const std::uint32_t offset = offset_base + std::uint32_t(local.size());
    // Holds the fields that the local and central headers share: version needed 10, no flags,
    // method 0, fixed time and date words, the CRC, equal compressed and uncompressed sizes, the
    // name length and no extra field.
    const std::string common = L16(10) + L16(0) + L16(0) + L16(0x6000) + L16(0x5A21) + L32(crc) +
                               L32(std::uint32_t(item.data.size())) + L32(std::uint32_t(item.data.size())) +
                               L16(unsigned(item.name.size())) + L16(0);
    local += "PK\x03\x04" + common + item.name + item.data;
    // The central header is version made 20 with host byte 0, then the shared fields, then zero
    // comment length, disk and internal attributes, then external attributes 0x20 and the local
    // header's offset.
    central += "PK\x01\x02" + L16(20) + common + L16(0) + L16(0) + L16(0) + L32(0x20) + L32(offset) + item.name;
  }
  // The central directory directly follows the last entry's data.
  const std::uint32_t central_offset = offset_base + std::uint32_t(local.size());
  // The end record has zero disk numbers and the entry count twice. Counts and lengths are cut to
  // 16 bits, and sizes and offsets to 32.
  return local + central + "PK\x05\x06" + L16(0) + L16(0) + L16(unsigned(items.size())) +
         L16(unsigned(items.size())) + L32(std::uint32_t(central.size())) + L32(central_offset) +
         L16(unsigned(comment.size())) + comment;
}

// One stored entry under the traditional cipher.
inline std::string TraditionalZip(const std::string& name, const std::string& data, const std::string& password) {
  const std::uint32_t* table = Crc32Table();
  // The three cipher keys start from fixed constants. The password bytes then advance them before
  // any data is encrypted.
  std::uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  auto update = [&](std::uint8_t plain) {
    keys[0] = (keys[0] >> 8) ^ table[(keys[0] ^ plain) & 0xFF];
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = (keys[2] >> 8) ^ table[(keys[2] ^ (keys[1] >> 24)) & 0xFF];
  };
  for (char c : password) update(std::uint8_t(c));
  const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  // The data gets a twelve-byte header in front: eleven filler bytes, then the CRC's high byte as
  // the check byte. A reader compares that byte after decrypting the header with a candidate
  // password.
  std::string plain = "0123456789A" + std::string(1, char(crc >> 24)) + data;
  std::string stored;
  for (char c : plain) {
    // Each key-stream byte comes only from keys[2]. The keys then advance with the plain byte, so
    // every output byte depends on all earlier plain bytes.
    const std::uint32_t t = (keys[2] | 2u) & 0xFFFFu;
    stored += char(std::uint8_t(c) ^ std::uint8_t((t * (t ^ 1u)) >> 8));
    update(std::uint8_t(c));
  }
  // Flag 1 marks the entry as encrypted. The compressed size counts the twelve header bytes and
  // the uncompressed size does not, so for data "ab" they are 14 and 2.
  const std::string common = L16(20) + L16(1) + L16(0) + L16(0x6000) + L16(0x5A21) + L32(crc) +
                             L32(std::uint32_t(stored.size())) + L32(std::uint32_t(data.size())) +
                             L16(unsigned(name.size())) + L16(0);
  const std::string local = "PK\x03\x04" + common + name + stored;
  const std::string central = "PK\x01\x02" + L16(20) + common + L16(0) + L16(0) + L16(0) + L32(0x20) + L32(0) + name;
  // With a single entry, the local header sits at offset 0 and the central directory starts right
  // after its data.
  return local + central + "PK\x05\x06" + L16(0) + L16(0) + L16(1) + L16(1) + L32(std::uint32_t(central.size())) +
         L32(std::uint32_t(local.size())) + L16(0);
}

}  // namespace test
}  // namespace zvx
