// What the parts of the extraction engine share: the internal statuses, the
// records read from the headers, the progress count and the little-endian
// field readers.
#pragma once

#include <climits>
#include <cstdint>
#include "common/array.h"

#include "common/error_reporter.h"
#include "common/types.h"

namespace zvx {

// Internal result of a step; higher values are more severe when merged.
enum class UnzipStatus : int {
  kOk = 0,
  kWarning = 1,
  kError = 2,
  kBad = 3,
  kMemory = 6,
  kNoArchive = 9,
  kNoMatch = 11,
  kEof = 51,
  kCreate = 52,
  kIsFolder = 76,
  kUnsupported = 81,
  kPasswordCancelled = 90,  // the password prompt was cancelled; never merged into a run's status
  kEnded = 95,              // an error reported through ErrorReporter::Exit ended the run
};

// An error reported through ErrorReporter::Exit is ending the run: the
// engine stops what it does and reports nothing more.
inline bool RunEnding() { return ErrorHandler().ending(); }

// The exit code of an internal status.
ZVX_EXIT StatusToExitCode(UnzipStatus status);
// The more severe of two statuses, judged by their exit codes (a checksum
// error outweighs a later status that only maps to a warning); between
// equally severe ones the higher value.
UnzipStatus MergeStatus(UnzipStatus a, UnzipStatus b);
// Warnings and success: what lets a header be read on.
inline bool AtMostWarning(UnzipStatus status) { return int(status) <= int(UnzipStatus::kWarning); }

// The archive is read in blocks of this size.
constexpr std::size_t kBlockSize = 65536;
// A seek reads this much, and the end records are searched for in steps of
// this size (which bounds how far past the requested length a search may reach).
constexpr std::size_t kScanBlockSize = 8192;
static_assert(kScanBlockSize <= kBlockSize, "a search step is read into the block buffer");
constexpr std::size_t kHoldSize = 4;

// The AES extra field (0x9901) of an entry.
struct AesExtra {
  bool present = false;
  int vendor_version = 0;  // 1 = AE-1, 2 = AE-2
  int strength = 0;        // 1, 2, 3 = 128, 192, 256 bits
  int real_method = 0;
};

// One central directory header, as the extraction needs it.
struct EntryRecord {
  WideString name;
  std::uint64_t local_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  std::uint32_t crc = 0;
  int host = 0;
  int version_made = 0;
  std::uint32_t disk = 0;
  std::uint32_t attributes = 0;
  AesExtra aes;
  TimeValue modified = 0, accessed = 0, created = 0;
  bool encrypted = false;
  bool has_descriptor = false;
};

// The name and extra field of the header being read.
struct HeaderStrings {
  WideString name;
  std::uint32_t name_crc = 0;  // of the raw stored name
  Array<std::uint8_t> extra;
};

// Progress is the entries' compressed bytes passed so far against their
// total: the module's own bytes and the headers do not count.
struct ProgressCount {
  std::uint64_t passed = 0;  // compressed bytes of the entries passed
  std::uint64_t entry = 0;   // of the entry being extracted
  std::int64_t total = -1;
  // An entry extracted, skipped or left out: its bytes count as passed.
  void Pass(std::uint64_t packed) {
    passed = packed > ~std::uint64_t(0) - passed ? ~std::uint64_t(0) : passed + packed;
  }
};

// Little-endian field readers.
inline std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

// offset + prefix as a file position: false when it is negative or does not
// fit (offsets come from the archive and may hold anything).
inline bool AbsoluteOffset(std::uint64_t offset, std::int64_t prefix, std::int64_t& out) {
  if (offset > std::uint64_t(INT64_MAX)) return false;
  return !__builtin_add_overflow(std::int64_t(offset), prefix, &out) && out >= 0;
}

// Parses an AES extra field (0x9901) from an extra field.
AesExtra FindAesExtra(const std::uint8_t* extra, std::size_t n);

}  // namespace zvx
