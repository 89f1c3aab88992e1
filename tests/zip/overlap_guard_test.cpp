// The overlap guard against a plain pairwise check, and its cost on large
// directories in any order.
#include "sfx/zip/overlap_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zvx {
namespace {

struct Span {
  std::uint32_t disk;
  std::uint64_t start, end;
};

// One span reaching more than the tolerance past the start of another on the
// same disk, or two spans starting at the same place.
bool Conflict(const Span& a, const Span& b) {
  if (a.disk != b.disk) return false;
  if (a.start == b.start) return true;
  const Span& first = a.start < b.start ? a : b;
  const Span& second = a.start < b.start ? b : a;
  return first.end > second.start && first.end - second.start > OverlapGuard::kTolerance;
}

TEST(OverlapGuard, AgreesWithThePairwiseCheck) {
  // Spans in random order, and mostly ascending as directories list them
  // (kept apart from the others); some past what a compact span holds: a
  // disk past 65535, a start past 2^48, a length of 4 GiB or more.
  std::mt19937_64 rng(20261213);
  const std::uint64_t kFar = std::uint64_t(1) << 48, kLong = std::uint64_t(1) << 32;
  for (int round = 0; round < 600; ++round) {
    OverlapGuard guard;
    std::vector<Span> kept;
    const bool ascending = round % 2 == 1, wide = round % 3 == 2;
    const int count = 1 + int(rng() % 60);
    std::uint64_t next = 0;
    for (int i = 0; i < count; ++i) {
      Span s;
      s.disk = std::uint32_t(rng() % 2) + (wide && rng() % 4 == 0 ? 65535 : 0);
      s.start = ascending && rng() % 8 != 0 ? next + rng() % 900 : rng() % 20000;
      if (wide && rng() % 4 == 0) s.start += kFar - 10000;
      next = s.start;
      std::uint64_t length = 30 + (rng() % 4 == 0 ? rng() % 5000 : rng() % 700);
      if (wide && rng() % 5 == 0) length += kLong - 3000;
      s.end = s.start + length;
      const bool expected = std::none_of(kept.begin(), kept.end(), [&](const Span& k) { return Conflict(k, s); });
      ASSERT_EQ(guard.Add(s.disk, s.start, length), expected)
          << "round " << round << " span " << i << " [" << s.start << ", " << s.end << ") disk " << s.disk;
      if (expected) kept.push_back(s);
    }
  }
}

TEST(OverlapGuard, EnclosingAndToleratedSpans) {
  OverlapGuard guard;
  ASSERT_TRUE(guard.Add(0, 10000, 2000));
  EXPECT_FALSE(guard.Add(0, 9000, 5000));   // encloses the recorded span
  EXPECT_FALSE(guard.Add(0, 10500, 100));   // lies inside it
  EXPECT_FALSE(guard.Add(0, 10000, 30));    // the same local header
  EXPECT_FALSE(guard.Add(0, 11400, 1000));  // 600 bytes into it
  EXPECT_TRUE(guard.Add(0, 11500, 1000));   // 500 bytes: tolerated
  EXPECT_TRUE(guard.Add(0, 9600, 800));     // reaches 400 bytes into the first
  EXPECT_TRUE(guard.Add(1, 10000, 5000));   // another disk
  // Ends beyond the offset range saturate instead of wrapping around.
  EXPECT_FALSE(guard.Add(0, 0, UINT64_MAX));
  EXPECT_TRUE(guard.Add(0, UINT64_MAX - 10, 100));
  EXPECT_FALSE(guard.Add(0, UINT64_MAX - 10, 5));
}

// A directory of nested entries listed from the innermost out, and large
// directories in descending and shuffled order: each takes O(log n) per entry
// (a scan per entry would not finish within the test's time limit).
TEST(OverlapGuard, LargeDirectoriesInAnyOrder) {
  constexpr std::uint64_t kCount = 150000;
  OverlapGuard descending;
  for (std::uint64_t i = kCount; i-- > 0;) ASSERT_TRUE(descending.Add(0, i * 1000, 1000));
  EXPECT_FALSE(descending.Add(0, 500, kCount * 1000));

  std::vector<std::uint64_t> order(kCount);
  for (std::uint64_t i = 0; i < kCount; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
  OverlapGuard shuffled;
  for (std::uint64_t i : order) ASSERT_TRUE(shuffled.Add(0, i * 1000, 1000));
  EXPECT_FALSE(shuffled.Add(0, 123456, 2000));

  // The same on a disk whose number lies past what a compact key holds.
  OverlapGuard far_disk;
  for (std::uint64_t i : order) ASSERT_TRUE(far_disk.Add(0x7FFFFFF0u, i * 1000, 1000));
  EXPECT_FALSE(far_disk.Add(0x7FFFFFF0u, 123456, 2000));
  EXPECT_TRUE(far_disk.Add(0x7FFFFFF1u, 123456, 2000));

  // Nested spans sharing one kernel at the end, innermost first.
  OverlapGuard nested;
  const std::uint64_t end = 50 * 100 + 4000;
  ASSERT_TRUE(nested.Add(0, 49 * 100, end - 49 * 100));
  for (std::uint64_t k = 49; k-- > 0;) EXPECT_FALSE(nested.Add(0, k * 100, end - k * 100));
}

}  // namespace
}  // namespace zvx
