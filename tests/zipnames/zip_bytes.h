// Helpers for the header-name tests: building extra fields and names as the
// archivers store them, and calendar times computed independently of the code
// under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/types.h"
#include "sfx/zip/crc32.h"

namespace zvx {
namespace test {

// Bytes in a heap block of exactly their size, so AddressSanitizer reports
// any read past the end.
class HeapBytes {
 public:
  explicit HeapBytes(const std::string& bytes) : size_(bytes.size()), data_(new std::uint8_t[bytes.size()]) {
    for (std::size_t i = 0; i < size_; ++i) data_[i] = std::uint8_t(bytes[i]);
  }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
};

inline std::string Le16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
inline std::string Le64(std::uint64_t v) { return Le32(std::uint32_t(v)) + Le32(std::uint32_t(v >> 32)); }

// One extra-field entry: ID, data size, data.
inline std::string ExtraEntry(unsigned id, const std::string& data) {
  return Le16(id) + Le16(unsigned(data.size())) + data;
}

// The CRC-32 that ZIP stores (preset and inverted).
inline std::uint32_t ZipCrc(const std::string& bytes) { return ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

// A Unicode path entry (0x7075) as Info-ZIP writes it.
inline std::string UnicodePathEntry(std::uint8_t version, std::uint32_t name_crc, const std::string& utf8) {
  return ExtraEntry(0x7075, std::string(1, char(version)) + Le32(name_crc) + utf8);
}

inline bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1601-01-01 to the given date, by plain counting.
inline std::int64_t DaysSince1601(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t days = 0;
  for (int y = 1601; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && IsLeap(year) ? 1 : 0);
  return days + day - 1;
}

// A universal time as a TimeValue (nanoseconds since 1601).
inline TimeValue UtcTime(int year, int month, int day, int hour, int minute, int second,
                         std::uint64_t nanoseconds = 0) {
  const std::int64_t seconds = DaysSince1601(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return TimeValue(seconds) * 1000000000u + nanoseconds;
}

inline std::uint16_t DosDate(int year, int month, int day) {
  return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}
inline std::uint16_t DosTime(int hour, int minute, int second) {
  return std::uint16_t(hour << 11 | minute << 5 | second / 2);
}

}  // namespace test
}  // namespace zvx
