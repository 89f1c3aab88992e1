/*
 * Records byte spans per disk and refuses a new one that starts where a recorded one starts, or
 * that overlaps a neighbour on its disk by more than kTolerance bytes. Add asks DiskIndex for the
 * disk's number in the keys, then Search collects the nearest recorded span on each side from
 * ordered_ and every run in levels_, and a linear scan does the same over wide_. Only after the
 * checks pass is the span stored. Spans in ascending key order are appended to ordered_, other
 * packed spans are merged into levels_ like a binary counter, and spans that do not pack go to
 * wide_.
 */
#include "sfx/zip/overlap_guard.h"

#include <algorithm>
#include <iterator>

namespace zvx {

// The recorded spans next to a new one on its disk.
struct OverlapGuard::Nearest {
  // Set when a recorded span has exactly the new start; Search stops there and Add refuses
  // outright.
  bool same_start = false;
  bool has_before = false, has_after = false;
  std::uint64_t before_start = 0, before_end = 0;  // the last starting before the new one
  std::uint64_t after_start = 0;                   // the first starting after it

  void Before(std::uint64_t s, std::uint64_t e) {
    // Several runs each offer a candidate, so only the largest start below the new one is kept,
    // with its end.
    if (!has_before || s > before_start) {
      has_before = true;
      before_start = s;
      before_end = e;
    }
  }
  void After(std::uint64_t s) {
    if (!has_after || s < after_start) {
      has_after = true;
      after_start = s;
    }
  }
};

void OverlapGuard::Search(const Array<Span>& run, std::uint32_t disk, std::uint64_t start, Nearest& nearest) {
  if (run.empty()) return;
  // With kDiskShift 48 the low 48 bits of a key are the start, so the mask is 2^48 - 1.
  const std::uint64_t start_mask = (std::uint64_t(1) << kDiskShift) - 1;
  // A start past the keys' range comes after every span of its disk.
  const bool past = start > start_mask;
  // For a past start the probe is this disk's highest key; upper_bound then lands after all its
  // spans, so only the preceding element can be a neighbour.
  const std::uint64_t probe = std::uint64_t(disk) << kDiskShift | (past ? start_mask : start);
  auto it = past ? std::upper_bound(run.begin(), run.end(), probe,
                                    [](std::uint64_t k, const Span& a) { return k < a.key(); })
                 : std::lower_bound(run.begin(), run.end(), probe,
                                    [](const Span& a, std::uint64_t k) { return a.key() < k; });
  // The element found may belong to the next disk; only a key whose high bits equal disk counts as
  // the span after.
  if (it != run.end() && it->key() >> kDiskShift == disk) {
    const std::uint64_t s = it->key() & start_mask;
    if (s == start) {
      nearest.same_start = true;
      return;
    }
    nearest.After(s);
  }
  // The element before the bound has the largest key below the probe; it is the span before only
  // if it is on the same disk.
  if (it != run.begin()) {
    const Span& p = *std::prev(it);
    const std::uint64_t s = p.key() & start_mask;
    // No overflow: a packed start is below 2^48 and a packed length below 2^32.
    if (p.key() >> kDiskShift == disk) nearest.Before(s, s + p.length);
  }
}

// disks_ is kept sorted by disk number for the binary search, while index is the order of first
// arrival: disks 7, 3, 9 get indexes 0, 1, 2.
std::uint32_t OverlapGuard::DiskIndex(std::uint32_t disk) {
  auto it = std::lower_bound(disks_.begin(), disks_.end(), disk,
                             [](const DiskSlot& s, std::uint32_t d) { return s.disk < d; });
  if (it != disks_.end() && it->disk == disk) return it->index;
  const std::uint32_t index = std::uint32_t(disks_.size());
  // A 16-bit field (64 - 48) allows 65,536 indexes; past that nothing is inserted, so the same
  // disk keeps getting kNoIndex.
  if (index >= (1u << (64 - kDiskShift))) return kNoIndex;
  disks_.insert(it, DiskSlot{disk, index});
  return index;
}

bool OverlapGuard::Add(std::uint32_t disk_number, std::uint64_t start, std::uint64_t length) {
  // The end saturates instead of wrapping: start 2^64 - 10 with length 20 gives end UINT64_MAX.
  const std::uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
  const std::uint64_t start_limit = std::uint64_t(1) << kDiskShift;
  // Compact spans name their disk by its index, wide ones by its number.
  const std::uint32_t index = DiskIndex(disk_number);
  const bool disk_fits = index != kNoIndex;
  const std::uint32_t disk = disk_fits ? index : disk_number;
  // Packing needs all three: an index, a start under 2^48 and a length under 2^32; anything else
  // becomes a WideSpan.
  const bool fits = disk_fits && start < start_limit && length < (std::uint64_t(1) << 32);

  // Accepted spans never reach more than the tolerance past a later start,
  // so only the nearest recorded span on each side can conflict.
  Nearest nearest;
  // A disk without an index has never had a packed span, so the sorted runs are searched only when
  // it has one.
  if (disk_fits) {
    Search(ordered_, disk, start, nearest);
    for (const Array<Span>& level : levels_) Search(level, disk, start, nearest);
  }
  // Wide spans name their disk by number, not by index, so they are compared with disk_number.
  for (const WideSpan& w : wide_) {
    if (w.disk != disk_number) continue;
    if (w.start == start) nearest.same_start = true;
    if (w.start < start) nearest.Before(w.start, w.end);
    if (w.start > start) nearest.After(w.start);
  }
  if (nearest.same_start) return false;
  // Overlap up to kTolerance is allowed: a span before that ends at start + 512 passes, one ending
  // at start + 513 is refused.
  if (nearest.has_before && nearest.before_end > start && nearest.before_end - start > kTolerance) return false;
  if (nearest.has_after && end > nearest.after_start && end - nearest.after_start > kTolerance) return false;

  if (!fits) {
    wide_.push_back(WideSpan{disk_number, start, end});
    return true;
  }
  // The disk index sits above bit 48 and the start below it, so key order is disk order first,
  // then start order.
  const std::uint64_t key = std::uint64_t(disk) << kDiskShift | start;
  // Two 32-bit halves keep Span at 12 bytes; a 64-bit member would align it to 16.
  const Span span{std::uint32_t(key), std::uint32_t(key >> 32), std::uint32_t(length)};
  // Strictly greater suffices, since an equal key was already refused as same_start; appending
  // keeps ordered_ sorted.
  if (ordered_.empty() || key > ordered_.back().key()) {
    ordered_.push_back(span);
    return true;
  }
  // Carry propagation: with levels 0 and 1 full, the new span merges with level 0 into 2 spans,
  // then with level 1 into 4, and lands in empty level 2.
  Array<Span> carry{span};
  for (std::size_t k = 0;; ++k) {
    if (k == levels_.size()) levels_.emplace_back();
    if (levels_[k].empty()) {
      levels_[k].swap(carry);
      break;
    }
    Array<Span> merged;
    merged.reserve(levels_[k].size() + carry.size());
    std::merge(levels_[k].begin(), levels_[k].end(), carry.begin(), carry.end(), std::back_inserter(merged),
               [](const Span& a, const Span& b) { return a.key() < b.key(); });
    levels_[k].clear();
    // The emptied level gives its memory back, so only occupied levels hold storage.
    levels_[k].shrink_to_fit();
    carry.swap(merged);
  }
  return true;
}

}  // namespace zvx
