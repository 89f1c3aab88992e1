// The guard against entries whose local spans (header and packed data) share
// bytes: such archives make many large files out of one small piece of data.
#pragma once

#include <cstdint>
#include "common/array.h"

namespace zvx {

class OverlapGuard {
 public:
  // Bytes by which one span may reach into the next without counting.
  static constexpr std::uint64_t kTolerance = 512;

  // Records the span [start, start + length) on a disk. False, and nothing
  // recorded, when it starts where a recorded span starts, or when either of
  // the two reaches more than kTolerance bytes past the other's start.
  bool Add(std::uint32_t disk, std::uint64_t start, std::uint64_t length);
  void Clear() { levels_.clear(); }

 private:
  struct Span {
    std::uint64_t start, end;
    std::uint32_t disk;
  };
  static bool Before(const Span& a, std::uint32_t disk, std::uint64_t start) {
    return a.disk < disk || (a.disk == disk && a.start < start);
  }
  // Sorted runs whose sizes are distinct powers of two (level k holds 0 or
  // 2^k spans), so an insertion costs O(log n) amortised in any order and a
  // query O(log^2 n).
  Array<Array<Span>> levels_;
};

}  // namespace zvx
