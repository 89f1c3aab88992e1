// Header strings, names and times of ZIP entries: decoding a stored name
// (OEM, ANSI or UTF-8, and the Unicode path extra field), DOS times and the
// NTFS and extended-timestamp extra fields, and the folder test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

// Host values from the high byte of "version made by" (above 17 kept as 18).
constexpr int kHostNone = -1;  // a local header: no host byte
constexpr int kHostUnix = 3;

// Calls fn(id, data, size) for each entry of an extra field, in order; stops
// at an entry whose size exceeds what is left, or when fewer than 4 bytes are
// left. fn returns false to stop early.
template <typename Fn>
void WalkExtraField(const std::uint8_t* extra, std::size_t n, Fn fn) {
  std::size_t at = 0;
  while (n - at >= 4) {
    const unsigned id = unsigned(extra[at]) | unsigned(extra[at + 1]) << 8;
    const std::size_t size = std::size_t(extra[at + 2]) | std::size_t(extra[at + 3]) << 8;
    if (size > n - at - 4) break;
    if (!fn(id, extra + at + 4, size)) break;
    at += 4 + size;
  }
}

// Decodes a stored name. flags: the general purpose flags (bit 11 = UTF-8).
// host: the host byte, or kHostNone for a local header. version_made: the low
// byte of "version made by". Slashes become backslashes.
WideString DecodeEntryName(const std::uint8_t* bytes, std::size_t n, std::uint16_t flags, int host,
                           int version_made);

// Replaces name from the first valid Unicode path entry (0x7075) whose CRC
// matches name_crc (the CRC-32 of the raw stored name). True when replaced.
bool ApplyUnicodePath(const std::uint8_t* extra, std::size_t n, std::uint32_t name_crc, WideString& name);

// A DOS date and time (local time of that date) as universal TimeValue; 0
// when the date is not valid.
TimeValue DosTimeToTimeValue(std::uint16_t dos_date, std::uint16_t dos_time);

// NTFS (0x000A) and extended timestamp (0x5455) fields override the times;
// later entries override earlier ones.
void ApplyTimeExtras(const std::uint8_t* extra, std::size_t n, TimeValue& modified, TimeValue& accessed,
                     TimeValue& created);

// Decides whether an entry is a folder; strips a trailing separator from the
// name and normalises the attributes by host. Returns is_folder.
bool TestFolderEntry(WideString& name, int host, std::uint64_t unpacked_size, std::uint32_t& attributes);

}  // namespace zvx
