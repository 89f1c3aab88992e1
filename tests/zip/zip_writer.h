// A small writer of stored ZIP archives for engine tests, so each test can
// put exact bytes where it wants them (module prefixes, comments, sizes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sfx/zip/crc32.h"

namespace zvx {
namespace test {

struct ZipItem {
  std::string name;
  std::string data;
};

inline std::string L16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string L32(std::uint32_t v) { return L16(v & 0xFFFF) + L16(v >> 16); }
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
    const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, item.data.data(), item.data.size());
    const std::uint32_t offset = offset_base + std::uint32_t(local.size());
    const std::string common = L16(10) + L16(0) + L16(0) + L16(0x6000) + L16(0x5A21) + L32(crc) +
                               L32(std::uint32_t(item.data.size())) + L32(std::uint32_t(item.data.size())) +
                               L16(unsigned(item.name.size())) + L16(0);
    local += "PK\x03\x04" + common + item.name + item.data;
    central += "PK\x01\x02" + L16(20) + common + L16(0) + L16(0) + L16(0) + L32(0x20) + L32(offset) + item.name;
  }
  const std::uint32_t central_offset = offset_base + std::uint32_t(local.size());
  return local + central + "PK\x05\x06" + L16(0) + L16(0) + L16(unsigned(items.size())) +
         L16(unsigned(items.size())) + L32(std::uint32_t(central.size())) + L32(central_offset) +
         L16(unsigned(comment.size())) + comment;
}

}  // namespace test
}  // namespace zvx
