// The guard against entries whose local spans (header and packed data) share
// bytes: such archives make many large files out of one small piece of data.
#pragma once

#include <cstddef>
#include <cstdint>
#include "common/array.h"

namespace zvx {

class OverlapGuard {
 public:
  // Bytes by which one span may reach into the next without counting.
  static constexpr std::uint64_t kTolerance = 512;

  // Room for this many spans recorded in ascending order (the usual
  // directory), so that keeping them never needs a second copy.
  void Reserve(std::size_t spans) { ordered_.reserve(spans); }
  // Records the span [start, start + length) on a disk. False, and nothing
  // recorded, when it starts where a recorded span starts, or when either of
  // the two reaches more than kTolerance bytes past the other's start.
  bool Add(std::uint32_t disk, std::uint64_t start, std::uint64_t length);
  void Clear() {
    ordered_.clear();
    levels_.clear();
    wide_.clear();
    disks_.clear();
  }

 private:
  // Disk and start in one key, the length in 32 bits: 12 bytes a span,
  // since an archive of small files records one for each. The key holds the
  // disk's number in the order disks came, whatever the disk numbers.
  static constexpr int kDiskShift = 48;
  struct Span {
    std::uint32_t key_low, key_high, length;
    std::uint64_t key() const { return std::uint64_t(key_high) << 32 | key_low; }
  };
  // A span that does not fit one (a 65,537th disk, a start past 2^48, a
  // length of 4 GiB or more): rare, since accepted spans barely overlap.
  struct WideSpan {
    std::uint32_t disk;
    std::uint64_t start, end;
  };
  struct Nearest;
  static void Search(const Array<Span>& run, std::uint32_t disk, std::uint64_t start, Nearest& nearest);
  // The disk's number in the keys; kNoIndex when 65,536 disks came first.
  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
  std::uint32_t DiskIndex(std::uint32_t disk);

  // Spans that came in ascending order of disk and start.
  Array<Span> ordered_;
  // The others: sorted runs whose sizes are distinct powers of two (level k
  // holds 0 or 2^k spans), so an insertion costs O(log n) amortised in any
  // order and a query O(log^2 n).
  Array<Array<Span>> levels_;
  Array<WideSpan> wide_;
  // The disks seen, by disk number, with their numbers in the keys.
  struct DiskSlot {
    std::uint32_t disk, index;
  };
  Array<DiskSlot> disks_;
};

}  // namespace zvx
