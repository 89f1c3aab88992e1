#include "sfx/zip/overlap_guard.h"

#include <algorithm>
#include <iterator>

namespace zvx {

bool OverlapGuard::Add(std::uint32_t disk, std::uint64_t start, std::uint64_t length) {
  const std::uint64_t end = length > UINT64_MAX - start ? UINT64_MAX : start + length;
  // Accepted spans never reach more than the tolerance past a later start,
  // so only the nearest recorded span on each side can conflict.
  const Span* before = nullptr;  // the last span starting at or before start
  const Span* after = nullptr;   // the first span starting after start
  for (const Array<Span>& level : levels_) {
    if (level.empty()) continue;
    auto it = std::lower_bound(level.begin(), level.end(), start,
                               [disk](const Span& a, std::uint64_t s) { return Before(a, disk, s); });
    // it: the first span not before (disk, start).
    if (it != level.end() && it->disk == disk && it->start == start) return false;
    if (it != level.end() && it->disk == disk && (after == nullptr || it->start < after->start)) after = &*it;
    if (it != level.begin()) {
      const Span& p = *std::prev(it);
      if (p.disk == disk && (before == nullptr || p.start > before->start)) before = &p;
    }
  }
  if (before != nullptr && before->end > start && before->end - start > kTolerance) return false;
  if (after != nullptr && end > after->start && end - after->start > kTolerance) return false;

  Array<Span> carry{Span{start, end, disk}};
  for (std::size_t k = 0;; ++k) {
    if (k == levels_.size()) levels_.emplace_back();
    if (levels_[k].empty()) {
      levels_[k].swap(carry);
      break;
    }
    Array<Span> merged;
    merged.reserve(levels_[k].size() + carry.size());
    std::merge(levels_[k].begin(), levels_[k].end(), carry.begin(), carry.end(), std::back_inserter(merged),
               [](const Span& a, const Span& b) { return Before(a, b.disk, b.start); });
    levels_[k].clear();
    levels_[k].shrink_to_fit();
    carry.swap(merged);
  }
  return true;
}

}  // namespace zvx
